/*
 * Paints a rounded, bordered panel instead of a frame.
 */
#include "gui/panel_frame.h"

#include <QPainter>

#include "gui/theme.h"

PanelFrame::PanelFrame(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
}

void PanelFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(theme::border_colour), 1));
    painter.setBrush(QColor(theme::panel_fill));
    // The half-pixel inset keeps the antialiased 1-pixel pen inside rect().
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
}
