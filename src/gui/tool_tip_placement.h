#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

class QWidget;

// Where a tooltip of `size` for the control `owner` goes so that it covers none of `controls`
// (the owner among them) and lies on `screen`: beside the owner, above it first, else beyond an
// edge of `window`. Every rectangle is in global coordinates. Nothing when no such place exists.
std::optional<QPoint> tooltip_position(const QRect& owner, const QRect& window, const QSize& size,
                                       const std::vector<QRect>& controls, const QRect& screen);

// The tooltip on screen, if one is shown.
QWidget* visible_tooltip();

// Shows `owner`'s tooltip, for the pointer at `global_pos`, where it covers no button of its
// window, so that a click meant for a button never lands on a tooltip. Where there is no such
// place, Qt's own place is kept.
void show_tooltip_beside(QWidget* owner, const QPoint& global_pos);
