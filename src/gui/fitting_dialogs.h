#pragma once

#include <string>
#include <string_view>

#include "base/dialogs.h"

// `text` cut so that a box showing it fits on any screen: a line of more than 200 characters
// keeps its start and its end around "…", and lines stop (with a last line "…") before the
// text would fill more than about 32 rows of a box's width. Reasons and paths come from the
// system and from packages, so a box's text has no length of its own.
std::string fit_box_text(std::string_view text);

// Passes every question and error box through with its text fitted, so that no caller has to
// think about the length of what it shows.
class FittingDialogs final : public Dialogs {
  public:
    explicit FittingDialogs(Dialogs& inner) : inner_(inner) {}

    std::string choose_folder(const std::string& title, const std::string& start) override {
        return inner_.choose_folder(title, start);
    }
    bool ask_yes_no(const std::string& text) override {
        return inner_.ask_yes_no(fit_box_text(text));
    }
    void show_error(const std::string& text) override { inner_.show_error(fit_box_text(text)); }
    void show_error_details(const std::string& text, const std::string& details) override {
        inner_.show_error_details(fit_box_text(text), fit_box_text(details));
    }

  private:
    Dialogs& inner_;
};
