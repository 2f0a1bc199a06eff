/*
 * Moves a tooltip Qt has shown to a spot beside its widget where it covers no visible button of
 * that widget's window. Candidate spots are made around the owner first and around its whole
 * window second. Each is slid onto the screen, and the first that meets no button wins; if none
 * does, the tip stays where Qt put it.
 */
#include "gui/tool_tip_placement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int gap = 4;

// Places of `size` above, below, right and left of `frame`, each aligned three ways: on
// `anchor`'s centre and on either edge of `frame`.
void add_places_around(const QRect& frame, const QRect& anchor, const QSize& size,
                       std::vector<QPoint>& places) {
    const int w = size.width();
    const int h = size.height();
    // Example: a tip 100 wide on an anchor at x 200 that is 40 wide centres at 200 + (40 - 100) /
    // 2 = 170; the +1 undoes QRect's right edge being left + width - 1.
    const int xs[] = {anchor.left() + (anchor.width() - w) / 2, frame.left(),
                      frame.right() + 1 - w};
    const int ys[] = {anchor.top() + (anchor.height() - h) / 2, frame.top(),
                      frame.bottom() + 1 - h};
    // Twelve places in this order: above, then below, each with the three x alignments; then
    // right, then left, each with the three y alignments.
    for (const int top : {frame.top() - gap - h, frame.bottom() + 1 + gap}) {
        for (const int x : xs) {
            places.emplace_back(x, top);
        }
    }
    for (const int left : {frame.right() + 1 + gap, frame.left() - gap - w}) {
        for (const int y : ys) {
            places.emplace_back(left, y);
        }
    }
}

QRect global_rect(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

}  // namespace

QWidget* visible_tooltip() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // QTipLabel is the class of Qt's own tooltip window; the first visible one is taken.
        if (widget->inherits("QTipLabel") && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

std::optional<QPoint> tooltip_position(const QRect& owner, const QRect& window, const QSize& size,
                                       const std::vector<QRect>& controls, const QRect& screen) {
    // A tip larger than the screen has no place, and clamping it would need a lower bound above
    // its upper one.
    if (size.width() > screen.width() || size.height() > screen.height()) {
        return std::nullopt;
    }
    std::vector<QPoint> places;
    add_places_around(owner, owner, size, places);
    add_places_around(window, owner, size, places);
    for (QPoint place : places) {
        // Slid onto the screen where it reaches past an edge.
        place.setX(std::clamp(place.x(), screen.left(), screen.right() + 1 - size.width()));
        place.setY(std::clamp(place.y(), screen.top(), screen.bottom() + 1 - size.height()));
        const QRect tip(place, size);
        if (std::none_of(controls.begin(), controls.end(),
                         [&](const QRect& control) { return control.intersects(tip); })) {
            return place;
        }
    }
    return std::nullopt;
}

void show_tooltip_beside(QWidget* owner, const QPoint& global_pos) {
    // Qt sizes the tip and puts it by the pointer; it is then moved where it covers nothing.
    QToolTip::showText(global_pos, owner->toolTip(), owner, owner->rect());
    QWidget* tip = visible_tooltip();
    const QScreen* screen = owner->screen();
    if (!tip || !screen) {
        return;
    }
    QWidget* window = owner->window();
    std::vector<QRect> controls;
    // The owner, when it is a visible button, is among these, so the tip never covers it.
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (button->isVisible()) {
            controls.push_back(global_rect(button));
        }
    }
    if (const auto place =
            tooltip_position(global_rect(owner), window->frameGeometry(),
                             tip->frameGeometry().size(), controls, screen->availableGeometry())) {
        tip->move(*place);
    }
}
