#pragma once

#include <string>

class QLabel;

// A text value bound to a label: setting it changes the label's text at once.
class BoundText {
  public:
    void bind(QLabel* label);
    void set(const std::string& text);
    std::string get() const;

  private:
    QLabel* label_ = nullptr;
};
