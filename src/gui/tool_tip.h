#pragma once

#include <string>

class QWidget;

// A hover tooltip attached to one widget that can be switched off (nothing shows while the
// pointer rests on the widget) and on again while keeping its message.
class ToolTip {
  public:
    ToolTip() = default;
    explicit ToolTip(QWidget* owner);

    void attach(QWidget* owner);

    const std::string& text() const { return text_; }
    void set_text(std::string text);

    bool shown() const { return shown_; }
    void show();
    void hide();

  private:
    void apply() const;

    QWidget* owner_ = nullptr;
    std::string text_;
    bool shown_ = true;
};
