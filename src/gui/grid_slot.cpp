#include "gui/grid_slot.h"

#include <QGridLayout>
#include <QWidget>
#include <QWidgetItem>

namespace {

// A grid item whose widget keeps outer margins inside its cell.
class PaddedWidgetItem final : public QWidgetItem {
  public:
    explicit PaddedWidgetItem(QWidget* widget) : QWidgetItem(widget) {}

    void set_margins(QMargins margins) { margins_ = margins; }

    QSize sizeHint() const override { return grow(QWidgetItem::sizeHint()); }
    QSize minimumSize() const override { return grow(QWidgetItem::minimumSize()); }
    QSize maximumSize() const override { return grow(QWidgetItem::maximumSize()); }
    void setGeometry(const QRect& rect) override {
        QWidgetItem::setGeometry(rect.marginsRemoved(margins_));
    }
    QRect geometry() const override { return QWidgetItem::geometry().marginsAdded(margins_); }

  private:
    QSize grow(QSize size) const {
        if (isEmpty()) {
            return {0, 0};
        }
        return size.grownBy(margins_).boundedTo({QWIDGETSIZE_MAX, QWIDGETSIZE_MAX});
    }

    QMargins margins_;
};

}  // namespace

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
    if (placed_) {
        grid_->removeItem(item_);
        placed_ = false;
    }
    placement_ = placement;
    static_cast<PaddedWidgetItem*>(item_)->set_margins(placement.margins);
    grid_->addItem(item_, placement.row, placement.column, 1, placement.span,
                   alignment_for(placement));
    placed_ = true;
    widget_->show();
}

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
    grid_->invalidate();
}
