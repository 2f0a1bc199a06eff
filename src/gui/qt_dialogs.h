#pragma once

#include "base/dialogs.h"

class QWidget;

// The real modal dialogs, owned by the main window and titled "Quelm Client".
class QtDialogs final : public Dialogs {
  public:
    explicit QtDialogs(QWidget* owner) : owner_(owner) {}

    std::string choose_folder(const std::string& title, const std::string& start) override;
    bool ask_yes_no(const std::string& text) override;
    void show_error(const std::string& text) override;
    void show_error_details(const std::string& text, const std::string& details) override;

  private:
    QWidget* owner_;
};
