/*
 * Records each dialog in shown_ before answering from the matching queue, front first, so an
 * unscripted dialog still appears in the record besides failing the test.
 */
#include "support/scripted_dialogs.h"

#include <gtest/gtest.h>

std::string ScriptedDialogs::choose_folder(const std::string& title, const std::string& start) {
    shown_.push_back({Kind::folder, title, start, {}});
    if (folder_answers_.empty()) {
        ADD_FAILURE() << "folder chooser \"" << title << "\" shown without a scripted answer";
        // An empty folder counts as a cancelled chooser.
        return {};
    }
    auto answer = std::move(folder_answers_.front());
    folder_answers_.pop_front();
    return answer;
}

bool ScriptedDialogs::ask_yes_no(const std::string& text) {
    shown_.push_back({Kind::question, text, {}, {}});
    if (yes_no_answers_.empty()) {
        ADD_FAILURE() << "question \"" << text << "\" shown without a scripted answer";
        return false;
    }
    const bool answer = yes_no_answers_.front();
    yes_no_answers_.pop_front();
    return answer;
}

void ScriptedDialogs::show_error(const std::string& text) {
    shown_.push_back({Kind::error, text, {}, {}});
}

void ScriptedDialogs::show_error_details(const std::string& text, const std::string& details) {
    // Stored as Kind::error, so errors() lists these texts too; the details stay in shown().
    shown_.push_back({Kind::error, text, {}, details});
}

// Filters shown_ by kind, keeping the order of display.
std::vector<std::string> ScriptedDialogs::texts(Kind kind) const {
    std::vector<std::string> result;
    for (const auto& dialog : shown_) {
        if (dialog.kind == kind) {
            result.push_back(dialog.text);
        }
    }
    return result;
}
