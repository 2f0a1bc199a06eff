#include "gui/tool_tip.h"

#include <QString>
#include <QWidget>

ToolTip::ToolTip(QWidget* owner) {
    attach(owner);
}

void ToolTip::attach(QWidget* owner) {
    owner_ = owner;
    apply();
}

void ToolTip::set_text(std::string text) {
    text_ = std::move(text);
    apply();
}

void ToolTip::show() {
    shown_ = true;
    apply();
}

void ToolTip::hide() {
    shown_ = false;
    apply();
}

void ToolTip::apply() const {
    // Qt shows no tooltip for an empty text, which is how "off" is done; the message is kept
    // here so that switching on again restores it.
    if (owner_) {
        owner_->setToolTip(shown_ ? QString::fromStdString(text_) : QString());
    }
}
