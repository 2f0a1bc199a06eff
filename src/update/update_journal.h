#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/replacement.h"

// A journal that cannot be read whole: what happened in its folder is unknown.
class JournalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One change that a replacement makes in the program folder.
struct UpdateStep {
    enum class Kind { move, link, make_folder };
    Kind kind;
    std::filesystem::path from;  // move and link: the file as it is; make_folder: empty
    std::filesystem::path to;    // where the file goes, or the folder made
};

// The changes of one replacement, kept in a journal in its staging folder so that a process
// killed at any moment leaves a program folder the next start can set right.
//
// The journal names every step before the first one is made, and the number of each step is
// written to the disk before the step is made. The last step puts the new program in place:
// once it is made the update is made, and nothing of it is undone. Every step recorded before the
// last one recorded was made; whether that one was is read from the disk (a move is made when
// its file is gone from where it was, a link or folder when it is there).
class UpdateJournal {
  public:
    // A journal in `staging`, a folder that lies directly in the program folder, which every
    // step's path lies below.
    UpdateJournal(std::filesystem::path staging, MoveFile move);

    void move(const std::filesystem::path& from, const std::filesystem::path& to);
    // A hard link `to` of the file `from`, or, where the file system has none, a copy.
    void link(const std::filesystem::path& from, const std::filesystem::path& to);
    void make_folder(const std::filesystem::path& folder);

    // Writes the journal, then makes each step in turn. When a step before the last one fails,
    // every step made is undone and ReplacementError says so; when that undo fails,
    // IncompleteRestoreError names what is missing; the staging folder is then to stay with the
    // journal, for the next start to finish the undo.
    void run();

    // The journal that a replacement left in `staging`, for the next start. Throws JournalError.
    static UpdateJournal read(const std::filesystem::path& staging, MoveFile move);
    // The steps, in the order they are made.
    const std::vector<UpdateStep>& steps() const { return steps_; }
    // Whether the last step was made: the new program is in place and nothing is to be undone.
    bool completed() const;
    // Undoes every step that may have been made, the last one first. Returns what could not be
    // undone, one text for each.
    std::vector<std::string> undo() const;

    // The journal's file in a staging folder; removed first when the folder goes, so that a
    // folder whose removal was cut short is never undone from a stale journal.
    static std::filesystem::path file_in(const std::filesystem::path& staging);

  private:
    void write() const;
    void record(std::size_t step) const;
    void make(const UpdateStep& step) const;
    bool made(const UpdateStep& step) const;
    [[noreturn]] void fail(const std::string& reason) const;

    std::filesystem::path staging_;
    MoveFile move_;
    std::vector<UpdateStep> steps_;
    // The number of the steps recorded as begun.
    std::size_t begun_ = 0;
};
