#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "journal/swap_journal.h"

// One kind of swap, as the recovery finds its staging folders and names it in the log.
struct SwapKind {
    std::string_view prefix;  // of its staging folders' names (StagingFolder)
    std::string swap;         // "an update"
    std::string done;         // "the new version was in place"
    std::string finished;     // "The update was finished."
    std::string previous;     // "The previous version"
    // For swaps that rescue previous copies: who left them ("an earlier install"), and where
    // staging folders of earlier versions (named without their owner) kept them ("old").
    std::string left_by = {};
    std::string_view earlier_copies = {};
};

// Where a swap that failed and could neither put back nor rescue a previous copy leaves that
// copy, in its staging folder, whose journal it removes: the next recovery moves what it holds to
// a name nothing removes (rescue_copy) instead of removing it.
std::filesystem::path rescue_folder_in(const std::filesystem::path& staging);

// Sets right what swaps of `kind` cut short (by a kill, a crash, a power loss) left in `folder`:
// each staging folder there whose process no longer runs is finished or undone by its journal,
// whichever leaves everything whole, and removed; one without a journal (its swap had changed
// nothing yet, or was over) is removed, after the copies waiting in its rescue folder are
// rescued. One whose journal cannot be read whole is left as it is. Logs a line for each folder,
// and never throws.
//
// Anyone able to write in `folder` may have planted those staging folders: one of another user
// is left alone, journals are read only from regular files of a few KiB (SwapJournal::read), and
// one whose undo would reach through a link or remove or move away `program` (the running
// program) is not undone (SwapJournal::check_before_undo).
void recover_interrupted_swaps(const std::filesystem::path& folder, const SwapKind& kind,
                               const MoveFile& move, const std::filesystem::path& program);
// The same, with the running executable as `program`.
void recover_interrupted_swaps(const std::filesystem::path& folder, const SwapKind& kind,
                               const MoveFile& move);
