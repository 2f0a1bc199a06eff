/*
 * Builds a flat, borderless button that shows only a picture, keeps keyboard focus and carries
 * names for assistive technology.
 */
#include "gui/icon_button.h"

#include <QIcon>
#include <QPixmap>
#include <QPushButton>

QPushButton* icon_button(QWidget* parent, const QPixmap& icon, int width, int height, bool flush,
                         const std::string& accessible_name, const std::string& description) {
    auto* button = new QPushButton(parent);
    button->setIcon(QIcon(icon));
    button->setIconSize({width, height});
    const int spacing = flush ? 0 : 2;
    // A flush button is exactly width by height; otherwise the padding adds 2 pixels on each side,
    // so a 16 by 16 icon gives a 20 by 20 button.
    button->setFixedSize(width + 2 * spacing, height + 2 * spacing);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; padding: %1px; }")
            .arg(spacing));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAccessibleName(QString::fromStdString(accessible_name));
    button->setAccessibleDescription(QString::fromStdString(description));
    return button;
}
