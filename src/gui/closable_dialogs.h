#pragma once

#include <functional>
#include <string>

#include "base/dialogs.h"

// Passes the dialogs through until the window closes; from then on no new box opens (a chooser
// counts as cancelled, a question as "no"), so an end requested while a handler runs is not
// held up by a box that handler would still show. Before a box opens, `before_box` runs (the
// window shows itself first when it waits in the notification area).
class ClosableDialogs final : public Dialogs {
  public:
    explicit ClosableDialogs(Dialogs& inner) : inner_(inner) {}

    void close() { closed_ = true; }
    void run_before_box(std::function<void()> call) { before_box_ = std::move(call); }

    std::string choose_folder(const std::string& title, const std::string& start) override {
        return opening() ? inner_.choose_folder(title, start) : std::string();
    }
    bool ask_yes_no(const std::string& text) override {
        return opening() && inner_.ask_yes_no(text);
    }
    void show_error(const std::string& text) override {
        if (opening()) {
            inner_.show_error(text);
        }
    }
    void show_error_details(const std::string& text, const std::string& details) override {
        if (opening()) {
            inner_.show_error_details(text, details);
        }
    }

  private:
    bool opening() {
        if (!closed_ && before_box_) {
            before_box_();
        }
        return !closed_;
    }

    Dialogs& inner_;
    bool closed_ = false;
    std::function<void()> before_box_;
};
