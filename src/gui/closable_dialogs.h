#pragma once

#include "base/dialogs.h"

// Passes the dialogs through until the window closes; from then on no new box opens (a chooser
// counts as cancelled, a question as "no"), so an end requested while a handler runs is not
// held up by a box that handler would still show.
class ClosableDialogs final : public Dialogs {
  public:
    explicit ClosableDialogs(Dialogs& inner) : inner_(inner) {}

    void close() { closed_ = true; }

    std::string choose_folder(const std::string& title, const std::string& start) override {
        return closed_ ? std::string() : inner_.choose_folder(title, start);
    }
    bool ask_yes_no(const std::string& text) override {
        return !closed_ && inner_.ask_yes_no(text);
    }
    void show_error(const std::string& text) override {
        if (!closed_) {
            inner_.show_error(text);
        }
    }
    void show_error_details(const std::string& text, const std::string& details) override {
        if (!closed_) {
            inner_.show_error_details(text, details);
        }
    }

  private:
    Dialogs& inner_;
    bool closed_ = false;
};
