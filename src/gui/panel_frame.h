#pragma once

#include <QFrame>

// An addon panel: a fill with a thin border and slightly rounded corners. The border is painted
// over the edge of the contents rather than around them, so the panel is exactly as wide as
// its logo row.
class PanelFrame : public QFrame {
    Q_OBJECT

  public:
    explicit PanelFrame(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};
