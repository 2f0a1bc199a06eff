#pragma once

#include <deque>
#include <string>
#include <vector>

#include "base/dialogs.h"

// Dialogs whose answers a test queues in advance; every box shown is recorded in order. A
// dialog asked for without a queued answer fails the test and answers "cancel" / "no".
class ScriptedDialogs : public Dialogs {
  public:
    enum class Kind { folder, question, error };
    struct Shown {
        Kind kind;
        std::string text;     // the chooser's title, the question or the error text
        std::string start;    // the chooser's start folder ("" for the other kinds)
        std::string details;  // an error box's details, when it has them
    };

    // The next folder chooser gives `folder` ("" is a cancelled chooser).
    void answer_folder(std::string folder) { folder_answers_.push_back(std::move(folder)); }
    // The next yes/no question gives `yes`.
    void answer_yes_no(bool yes) { yes_no_answers_.push_back(yes); }

    std::string choose_folder(const std::string& title, const std::string& start) override;
    bool ask_yes_no(const std::string& text) override;
    void show_error(const std::string& text) override;
    void show_error_details(const std::string& text, const std::string& details) override;

    // Every dialog in the order shown.
    const std::vector<Shown>& shown() const { return shown_; }
    // The texts of the dialogs of one kind, in order.
    std::vector<std::string> texts(Kind kind) const;
    std::vector<std::string> errors() const { return texts(Kind::error); }
    std::vector<std::string> questions() const { return texts(Kind::question); }
    // Whether every queued answer has been used.
    bool all_answers_used() const { return folder_answers_.empty() && yes_no_answers_.empty(); }

  private:
    std::deque<std::string> folder_answers_;
    std::deque<bool> yes_no_answers_;
    std::vector<Shown> shown_;
};
