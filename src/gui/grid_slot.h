#pragma once

#include <QMargins>
#include <Qt>

class QGridLayout;
class QWidget;
class QLayoutItem;

// Where a widget sits in a grid: its cell, the columns it spans, its outer margins and the
// sides of the cell it sticks to (none: centred at its natural size).
struct Placement {
    int column = 0;
    int row = 0;
    int span = 1;
    QMargins margins;  // left, top, right, bottom
    bool stick_left = false;
    bool stick_right = false;

    bool operator==(const Placement&) const = default;
};

// One widget's entry in a grid, with outer margins that Qt's grid does not offer per item. It
// can be taken off the grid and put back, remembering its last placement.
class GridSlot {
  public:
    GridSlot() = default;
    GridSlot(const GridSlot&) = delete;
    GridSlot& operator=(const GridSlot&) = delete;
    ~GridSlot();

    void attach(QGridLayout* grid, QWidget* widget);

    // Puts the widget on the grid at `placement` (moving it when it is already there).
    void place(const Placement& placement);
    // Puts it back at its last placement.
    void restore();
    // Takes it off the grid and hides it; the placement is remembered.
    void remove();

    bool placed() const { return placed_; }
    const Placement& placement() const { return placement_; }

  private:
    QGridLayout* grid_ = nullptr;
    QWidget* widget_ = nullptr;
    QLayoutItem* item_ = nullptr;  // owned by the grid while placed, by this slot otherwise
    Placement placement_;
    bool placed_ = false;
};

// The alignment of a widget in its cell for the sides it sticks to.
Qt::Alignment alignment_for(const Placement& placement);
