#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "journal/staging_folder.h"
#include "journal/swap_journal.h"
#include "journal/swap_recovery.h"

// Moves a folder to a path on the same file system; throws on failure.
using MoveFolder =
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

// std::filesystem::rename, the production MoveFolder.
void rename_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// A swap that failed. `rescued` lists the previous copies that could not be put back: each was
// moved to ".quelm-rescued-<name>-<date>" (a name nothing removes), or, when even that failed,
// waits in the staging folder for the next start to rescue it.
class SwapFailure : public std::runtime_error {
  public:
    SwapFailure(const std::string& reason, std::vector<std::filesystem::path> rescued)
        : std::runtime_error(reason), rescued(std::move(rescued)) {}
    std::vector<std::filesystem::path> rescued;
};

// One change of a player's folders (an addon install, update or removal, a restore of settings)
// made through a journal, so that a process killed at any moment leaves them whole for the next
// start (recover_interrupted_swaps with the kinds below). Its staging folder, a hidden
// ".quelm-staging-<process id>-<number>" in `parent` (the AddOns folder, or the folder that holds
// the settings folder: the same file system, so that every move is a rename), holds what comes
// in ("new") and, once the swap has run, what it replaced, until it goes.
class FolderSwap {
  public:
    // Throws std::runtime_error when no staging folder can be made.
    FolderSwap(const std::filesystem::path& parent, MoveFolder move, std::string previous);

    // Where what comes in is written before the swap runs.
    std::filesystem::path incoming() const { return staging_.path() / "new"; }

    // Steps, in the order they run. set_aside moves `original` whatever it is out of the way,
    // under its own name (each name once); merge_in plans moving every entry of `from` into
    // `into` with the result an extraction into `into` has: a folder that exists (or a link to
    // one) is merged into, a file replaces a file or link (which is set aside too),
    // and throws ArchiveError where it cannot, before anything changed.
    void set_aside(const std::filesystem::path& original);
    void move(const std::filesystem::path& from, const std::filesystem::path& to);
    void make_folder(const std::filesystem::path& folder);
    void merge_in(const std::filesystem::path& from, const std::filesystem::path& into);

    // Syncs the journal, then makes each step. When one fails, every step made is undone and
    // SwapFailure carries the reason; previous copies that cannot be put back are rescued.
    void run();

    // The kinds of swap as the recovery finds them and names them.
    static const SwapKind addons;
    static const SwapKind settings;

  private:
    StagingFolder staging_;
    MoveFolder move_;
    SwapJournal journal_;
    std::set<std::filesystem::path> set_aside_;
    std::size_t steps_ = 0;
};
