#include "gui/focus_ring.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWindow>

namespace {

// Fills the band of `width` just inside `outline`.
void fill_band(QPainter& painter, const QRect& outline, int width, const QColor& colour) {
    const QRect r = outline;
    painter.fillRect(QRect(r.left(), r.top(), r.width(), width), colour);
    painter.fillRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width), colour);
    painter.fillRect(QRect(r.left(), r.top() + width, width, r.height() - 2 * width), colour);
    painter.fillRect(QRect(r.right() - width + 1, r.top() + width, width, r.height() - 2 * width),
                     colour);
}

// Whether the last key or mouse press of any window was a key: a dialog opened from the keyboard
// shows its focus at once.
bool last_input_was_key = false;

bool is_modifier(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr;
}

}  // namespace

const QColor& FocusRing::outer_colour() {
    static const QColor colour(0x4d, 0xa3, 0xff);
    return colour;
}

const QColor& FocusRing::inner_colour() {
    static const QColor colour(0x00, 0x00, 0x00);
    return colour;
}

FocusRing::FocusRing(QWidget* area) : QWidget(area), keyboard_use_(last_input_was_key) {
    setObjectName(QStringLiteral("focus_ring"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    area->window()->setProperty(window_property, true);
    area->installEventFilter(this);
    setGeometry(area->rect());
    raise();
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
    follow(QApplication::focusWidget());
}

bool FocusRing::shown() const {
    return keyboard_use_ && target() != nullptr;
}

QWidget* FocusRing::target() const {
    QWidget* focused = target_.data();
    if (!focused || !focused->isVisible() || focused->window() != window()) {
        return nullptr;
    }
    return focused;
}

void FocusRing::follow(QWidget* focused) {
    if (target_) {
        target_->removeEventFilter(this);
    }
    target_ = focused;
    if (focused) {
        // Moves and resizes of the control (the status evaluation places buttons anew).
        focused->installEventFilter(this);
    }
    update();
}

void FocusRing::set_keyboard_use(bool used) {
    last_input_was_key = used;
    if (keyboard_use_ != used) {
        keyboard_use_ = used;
        update();
    }
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (watched == parentWidget() && (type == QEvent::Resize || type == QEvent::Show)) {
        // A dialog adds some of its children only when it is shown: stay above them.
        setGeometry(parentWidget()->rect());
        raise();
    } else if (watched == target_.data() && (type == QEvent::Move || type == QEvent::Resize ||
                                             type == QEvent::Show || type == QEvent::Hide)) {
        update();
    } else if (type == QEvent::KeyPress || type == QEvent::ShortcutOverride) {
        // Any key of the program's, a shortcut too (it never reaches the window as a press).
        if (!is_modifier(static_cast<QKeyEvent*>(event)->key())) {
            set_keyboard_use(true);
        }
    } else if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        set_keyboard_use(false);
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    if (!shown()) {
        return;
    }
    QWidget* focused = target();
    const QRect control(focused->mapTo(parentWidget(), QPoint(0, 0)), focused->size());
    QPainter painter(this);
    const int all = inner_width + outer_width;
    fill_band(painter, control.adjusted(-all, -all, all, all), outer_width, outer_colour());
    fill_band(painter, control.adjusted(-inner_width, -inner_width, inner_width, inner_width),
              inner_width, inner_colour());
}
