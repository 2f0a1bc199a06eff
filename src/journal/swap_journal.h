#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A replacement that did not complete. The message says what failed and whether what was replaced
// was put back; reason() says what failed alone.
class ReplacementError : public std::runtime_error {
  public:
    explicit ReplacementError(const std::string& text, std::string reason = {})
        : std::runtime_error(text), reason_(reason.empty() ? text : std::move(reason)) {}
    const std::string& reason() const { return reason_; }

  private:
    std::string reason_;
};

// A replacement that failed and could not put the previous program back whole: the files set
// aside that are not back in place are still in its staging folder, which stays with its journal.
class IncompleteRestoreError : public ReplacementError {
  public:
    using ReplacementError::ReplacementError;
};

// Moves a file or folder to a path on the same file system.
using MoveFile = std::function<void(const std::filesystem::path&, const std::filesystem::path&)>;

// A journal that cannot be read whole: what happened in its folder is unknown.
class JournalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One change that a replacement makes in the program folder.
struct SwapStep {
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
class SwapJournal {
  public:
    // A journal in `staging`, a folder that lies directly in the program folder, which every
    // step's path lies below.
    SwapJournal(std::filesystem::path staging, MoveFile move);

    // What the failure texts of run() call what the swap replaces: "the previous program" unless
    // the caller names it ("the previous copy of the addon", "the previous settings").
    void name_previous(std::string previous) { previous_ = std::move(previous); }

    void move(const std::filesystem::path& from, const std::filesystem::path& to);
    // A hard link `to` of the file `from`, or, where the file system has none, a copy.
    void link(const std::filesystem::path& from, const std::filesystem::path& to);
    void make_folder(const std::filesystem::path& folder);

    // Writes the journal, then makes each step in turn. When a step before the last one fails,
    // every step made is undone and ReplacementError says so; when that undo fails,
    // IncompleteRestoreError names what is missing; the staging folder is then to stay with the
    // journal, for the next start to finish the undo.
    void run();

    // The most a journal and its record of progress may hold. The program's own journals hold a
    // handful of steps, an addon swap one or two for each folder of the addon; a larger file was
    // put there by someone else.
    static constexpr std::size_t most_bytes = 64 * 1024;

    // The journal that a replacement left in `staging`, for the next start. Reads regular files
    // of at most most_bytes only, never through a link nor from a FIFO. Throws JournalError.
    static SwapJournal read(const std::filesystem::path& staging, MoveFile move);
    // Checks on the disk what undoing this journal would touch: every path must be reached from
    // the folder above the staging folder through real folders only (no link, no junction), and
    // no step undone may remove or move away `program` (the running program) or a folder holding
    // it.
    // Throws JournalError naming the first path that fails.
    void check_before_undo(const std::filesystem::path& program) const;
    // The journal as run() writes it to its file.
    std::string text() const;
    // The steps in the order they are made.
    const std::vector<SwapStep>& steps() const { return steps_; }
    // Whether the last step was made: the new program is in place and nothing is to be undone.
    bool completed() const;
    // Undoes every step that may have been made, the last one first. Returns what could not be
    // undone, one text for each.
    std::vector<std::string> undo() const;

    // The journal's file in a staging folder; removed first when the folder goes, so that a
    // folder whose removal was cut short is never undone from a stale journal.
    static std::filesystem::path file_in(const std::filesystem::path& staging);
    // The record of the steps begun in a staging folder, which goes with the folder last.
    static std::filesystem::path progress_in(const std::filesystem::path& staging);

  private:
    void write() const;
    void record(std::size_t step) const;
    void make(const SwapStep& step) const;
    bool made(const SwapStep& step) const;
    [[noreturn]] void fail(const std::string& reason) const;

    std::filesystem::path staging_;
    MoveFile move_;
    std::vector<SwapStep> steps_;
    std::string previous_ = "the previous program";
    // The number of the steps recorded as begun.
    std::size_t begun_ = 0;
};
