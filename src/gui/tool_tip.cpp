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
    // The message is also the owner's description for screen readers, whether it shows or not.
    if (owner_) {
        const QString text = QString::fromStdString(text_);
        owner_->setToolTip(shown_ ? text : QString());
        owner_->setAccessibleDescription(text.trimmed());
    }
}
