/*
 * Keeps text in the bound label; set also calls announce when bound with announce to a LiveLabel.
 * Set and get need bind first.
 */
#include "gui/bound_text.h"

#include <QLabel>

#include "gui/live_label.h"

void BoundText::bind(QLabel* label, bool announce) {
    label_ = label;
    announce_ = announce;
}

void BoundText::set(const std::string& text) {
    label_->setText(QString::fromStdString(text));
    if (auto* live = qobject_cast<LiveLabel*>(label_); live && announce_) {
        live->announce();
    }
}

std::string BoundText::get() const {
    return label_->text().toStdString();
}
