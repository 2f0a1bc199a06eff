#pragma once

#include <string>

class QLabel;

// A text value bound to a label: setting it changes the label's text at once.
class BoundText {
  public:
    // With `announce`, every text set is also read out by screen readers (the label must be a
    // LiveLabel).
    void bind(QLabel* label, bool announce = false);
    void set(const std::string& text);
    std::string get() const;

  private:
    QLabel* label_ = nullptr;
    bool announce_ = false;
};
