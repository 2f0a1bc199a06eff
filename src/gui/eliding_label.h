#pragma once

#include <QLabel>

// A one-line label that never asks for more width than its cell gives it: a text too long for
// the cell is drawn shortened with "…", while text() keeps the whole text. The window has a
// fixed size, so a long status text must not push the layout.
class ElidingLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};
