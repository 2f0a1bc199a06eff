/*
 * Wraps a widget in a layout item that adds per-widget margins inside its grid cell. GridSlot
 * creates the item in attach, so attach must come first; place adds the item to the grid and
 * remove takes it out. The grid owns the item while it is placed, and the slot deletes it
 * otherwise. The item reports the widget's sizes grown by the margins and gives the widget the
 * cell minus the margins.
 */
#include "gui/grid_slot.h"

#include <QGridLayout>
#include <QLayoutItem>
#include <QWidget>
#include <QWidgetItem>

namespace {

// A grid item whose widget keeps outer margins inside its cell. It wraps Qt's own item for the
// widget, which places the widget in what the margins leave of the cell by its alignment.
class PaddedWidgetItem final : public QLayoutItem {
  public:
    explicit PaddedWidgetItem(QWidget* widget) : inner_(widget) {}

    void set_placement(QMargins margins, Qt::Alignment alignment) {
        margins_ = margins;
        inner_.setAlignment(alignment);
    }

    QSize sizeHint() const override { return grow(inner_.sizeHint()); }
    QSize minimumSize() const override { return grow(inner_.minimumSize()); }
    QSize maximumSize() const override {
        // Aligned, the widget keeps its own size and the cell may grow around it.
        return inner_.alignment() ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)
                                  : grow(inner_.maximumSize());
    }
    Qt::Orientations expandingDirections() const override { return inner_.expandingDirections(); }
    // The size hints are grown by fixed margins, so height-for-width from the inner widget is not
    // passed on.
    bool hasHeightForWidth() const override { return false; }
    bool isEmpty() const override { return inner_.isEmpty(); }
    QWidget* widget() const override { return inner_.widget(); }
    void invalidate() override { inner_.invalidate(); }
    void setGeometry(const QRect& rect) override {
        geometry_ = rect;
        // The widget gets the cell minus the margins: a 100x30 cell with margins 4,2,4,2 leaves
        // 92x26, which the inner item then places by its alignment.
        inner_.setGeometry(rect.marginsRemoved(margins_));
    }
    QRect geometry() const override { return geometry_; }

  private:
    QSize grow(QSize size) const {
        // A hidden widget takes no room, not even its margins.
        if (isEmpty()) {
            return {0, 0};
        }
        // Growing by the margins could pass Qt's widget size limit, so the result is capped there.
        return size.grownBy(margins_).boundedTo({QWIDGETSIZE_MAX, QWIDGETSIZE_MAX});
    }

    QWidgetItem inner_;
    QMargins margins_;
    QRect geometry_;
};

}  // namespace

// With both sides stuck, only vertical centring is set, so the widget fills the cell's width.
Qt::Alignment alignment_for(const Placement& placement) {
    Qt::Alignment alignment = Qt::AlignVCenter;
    if (placement.stick_left && !placement.stick_right) {
        alignment |= Qt::AlignLeft;
    } else if (placement.stick_right && !placement.stick_left) {
        alignment |= Qt::AlignRight;
    } else if (!placement.stick_left && !placement.stick_right) {
        alignment |= Qt::AlignHCenter;
    }
    return alignment;
}

GridSlot::~GridSlot() {
    // Once placed, the grid owns the item and deletes it.
    if (!placed_) {
        delete item_;
    }
}

void GridSlot::attach(QGridLayout* grid, QWidget* widget) {
    grid_ = grid;
    widget_ = widget;
    item_ = new PaddedWidgetItem(widget);
}

void GridSlot::place(const Placement& placement) {
    // Taking the item out first keeps the grid from holding it twice when it is moved.
    if (placed_) {
        grid_->removeItem(item_);
        placed_ = false;
    }
    placement_ = placement;
    static_cast<PaddedWidgetItem*>(item_)->set_placement(placement.margins,
                                                         alignment_for(placement));
    grid_->addItem(item_, placement.row, placement.column, 1, placement.span,
                   alignment_for(placement));
    placed_ = true;
    // Shows the widget again because remove hides it.
    widget_->show();
}

// Before any place, this uses the default Placement: row 0, column 0, span 1.
void GridSlot::restore() {
    place(placement_);
}

void GridSlot::remove() {
    if (!placed_) {
        return;
    }
    grid_->removeItem(item_);
    placed_ = false;
    widget_->hide();
    // Makes the grid recompute its rows and columns without the item.
    grid_->invalidate();
}
