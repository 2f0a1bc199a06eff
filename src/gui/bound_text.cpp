#include "gui/bound_text.h"

#include <QLabel>

void BoundText::bind(QLabel* label) {
    label_ = label;
}

void BoundText::set(const std::string& text) {
    label_->setText(QString::fromStdString(text));
}

std::string BoundText::get() const {
    return label_->text().toStdString();
}
