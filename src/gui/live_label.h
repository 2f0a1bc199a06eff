#pragma once

#include "gui/eliding_label.h"

class QWidget;

// A label whose changes a screen reader reads out without the user moving to it. Screen readers
// read a label that has no focus only when it is announced: Orca when an object of the
// notification role becomes showing, NVDA (UI Automation) when a notification is raised.
class LiveLabel : public ElidingLabel {
    Q_OBJECT

  public:
    explicit LiveLabel(QWidget* parent = nullptr);

    // Tells the screen readers to read the label's accessible name now.
    void announce();

  signals:
    // The text just handed to the screen readers. Qt passes accessibility events on only while
    // a screen reader's bridge is active, so this is where the window's tests hear them.
    void announced(const QString& text);
};
