#pragma once

#include <string>

// The modal dialogs the program shows, all titled "Quelm Client". The window supplies the real
// ones; tests script the answers.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // Folder chooser accepting only existing folders; "" when cancelled. `start` may be empty
    // (the chooser's own default folder).
    virtual std::string choose_folder(const std::string& title, const std::string& start) = 0;
    virtual bool ask_yes_no(const std::string& text) = 0;
    virtual void show_error(const std::string& text) = 0;
    // An error box with `details` (a failure's reason as the system gave it) that the user can
    // unfold; shown as the plain box where there is no room for them.
    virtual void show_error_details(const std::string& text, const std::string& details) {
        (void)details;
        show_error(text);
    }
};
