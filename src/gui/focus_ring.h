#pragma once

#include <QPointer>
#include <QWidget>

// Draws the keyboard focus of a window as a ring around the focused control, on top of every
// other widget. As desktop programs do, the ring shows only once the keyboard is used and goes
// away at the next mouse press.
class FocusRing : public QWidget {
    Q_OBJECT

  public:
    // Covers `area` (a window's central widget, or a dialog) and follows the focus inside
    // `area`'s window.
    explicit FocusRing(QWidget* area);

    // The ring's two colours: the outer line stands out from the dark grounds, the inner one from
    // the light status colours, so each of them meets one of the two at a contrast of 3:1 or more.
    static const QColor& outer_colour();
    static const QColor& inner_colour();
    static constexpr int outer_width = 2;
    static constexpr int inner_width = 1;
    // Set on a window that has a ring, so that the style draws no focus frame of its own there.
    static constexpr const char* window_property = "quelm_focus_ring";

    // Whether the ring is drawn (keyboard in use and a control of the window has the focus).
    bool shown() const;
    // The control the ring is drawn around, or null.
    QWidget* target() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void follow(QWidget* focused);
    void set_keyboard_use(bool used);

    QPointer<QWidget> target_;
    bool keyboard_use_;
};
