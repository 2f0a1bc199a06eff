/*
 * Settles the staging folders that swaps of one kind leave in a folder and that no live process
 * owns. recover_interrupted_swaps lists the real folders whose names StagingFolder accepts for the
 * kind's prefix, skips those in_use reports busy, and passes the rest to recover. recover leaves
 * another user's folder alone and sends one without a journal to remove_unjournaled. Otherwise it
 * reads the journal and removes the folder once the swap is completed or wholly undone.
 * remove_unjournaled moves each waiting copy out first, and removes the folder only when every
 * move worked.
 */
#include "journal/swap_recovery.h"

#include "base/log.h"
#include "journal/rescued_copy.h"
#include "journal/staging_folder.h"
#include "platform/path_kind.h"
#include "platform/platform.h"
#include "platform/untrusted_files.h"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An error opening or advancing stops the listing quietly, so a missing or unreadable folder gives
// an empty or partial list and no exception.
std::vector<fs::path> list_entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    return entries;
}

// is_real_folder drops links, so a link named like a staging folder is never recovered.
std::vector<fs::path> staging_folders(const fs::path& folder, std::string_view prefix) {
    std::vector<fs::path> folders;
    for (const auto& entry : list_entries(folder)) {
        if (StagingFolder::is_staging_name(entry.filename(), prefix) &&
            platform::is_real_folder(entry)) {
            folders.push_back(entry);
        }
    }
    return folders;
}

// Another instance of the program, or another thread of this one, may be working in it now.
bool in_use(const fs::path& folder, std::string_view prefix) {
    // For this process's own id a running check would always say yes, so StagingFolder::in_use
    // decides. A name without an owner counts as not in use.
    const auto owner = StagingFolder::owner_of(folder.filename(), prefix);
    if (owner && *owner == platform::process_id()) {
        return StagingFolder::in_use(folder);
    }
    return owner && platform::process_running(*owner);
}

// A folder without a journal: removed, once the copies waiting in its rescue folder are safe.
void remove_unjournaled(const fs::path& folder, const SwapKind& kind, const MoveFile& move) {
    const std::string name = platform::path_to_utf8(folder);
    auto waiting = list_entries(rescue_folder_in(folder));
    // Only folders named without an owner kept copies in the kind's earlier_copies subfolder, so
    // only theirs are added.
    if (!kind.earlier_copies.empty() && !StagingFolder::owner_of(folder.filename(), kind.prefix)) {
        for (auto& copy : list_entries(folder / kind.earlier_copies)) {
            waiting.push_back(std::move(copy));
        }
    }
    // rescue_copy returns the copy's own path when it could not move it; then emptied turns false,
    // and the folder is kept along with that copy.
    bool emptied = true;
    for (const auto& copy : waiting) {
        const std::string copy_name = platform::path_to_utf8(copy.filename());
        const fs::path now = rescue_copy(copy, folder.parent_path(), copy_name, move);
        if (now == copy) {
            emptied = false;
        } else {
            qlog::error("A previous copy of " + copy_name + " that " + kind.left_by +
                        " left behind was moved to " + platform::path_to_utf8(now));
        }
    }
    if (!emptied) {
        return;
    }
    // The record of progress goes last when a staging folder is removed, and a swap writes none
    // before its journal: found alone, it tells a removal cut short after the swap had ended.
    if (waiting.empty() && platform::exists_as_name(SwapJournal::progress_in(folder))) {
        qlog::warning("Found the folder of " + kind.swap +
                      " whose removal was cut short after it had been finished or undone: " + name +
                      ". It was removed.");
    } else if (waiting.empty()) {
        qlog::warning("Found the folder of " + kind.swap +
                      " that was cut short before it changed anything: " + name +
                      ". It was removed.");
    }
    StagingFolder::remove(folder);
}

void recover(const fs::path& folder, const SwapKind& kind, const MoveFile& move,
             const fs::path& program) {
    const std::string name = platform::path_to_utf8(folder);
    // Its owner could change it between the checks below and the changes they allow.
    if (platform::owned_by_this_user(folder) == false) {
        qlog::warning("Found the folder of " + kind.swap +
                      " that belongs to another user: " + name + ". It is left as it is.");
        return;
    }
    // exists_as_name counts a dangling link as a name, so a link in the journal's place is never
    // taken for a missing journal.
    if (!platform::exists_as_name(SwapJournal::file_in(folder))) {
        remove_unjournaled(folder, kind, move);
        return;
    }
    const std::string found = "Found the folder of " + kind.swap + " that was cut short";
    try {
        const auto journal = SwapJournal::read(folder, move);
        if (journal.completed()) {
            qlog::warning(found + " after " + kind.done + ": " + name + ". " + kind.finished);
            StagingFolder::remove(folder);
            return;
        }
        // An undo that check_before_undo refuses throws here, before undo changes anything, and
        // the catch below keeps the folder.
        journal.check_before_undo(program);
        const auto failures = journal.undo();
        if (failures.empty()) {
            qlog::warning(found + ": " + name + ". " + kind.previous + " was put back.");
            StagingFolder::remove(folder);
            return;
        }
        // Joins the failures with "; ", e.g. {"a", "b"} gives "a; b".
        std::string text;
        for (const auto& failure : failures) {
            text += (text.empty() ? "" : "; ") + failure;
        }
        qlog::error(found + ": " + name + ". " + kind.previous + " could not be put back whole (" +
                    text + "); the folder is kept.");
    } catch (const std::exception& failure) {
        qlog::error(found + ", whose journal cannot be read: " + name + " (" + failure.what() +
                    "). The folder is left as it is.");
    }
}

}  // namespace

fs::path rescue_folder_in(const fs::path& staging) {
    return staging / "rescue";
}

void recover_interrupted_swaps(const fs::path& folder, const SwapKind& kind, const MoveFile& move,
                               const fs::path& program) {
    for (const auto& staging : staging_folders(folder, kind.prefix)) {
        if (!in_use(staging, kind.prefix)) {
            recover(staging, kind, move, program);
        }
    }
}

void recover_interrupted_swaps(const fs::path& folder, const SwapKind& kind, const MoveFile& move) {
    // program stays empty when executable_path throws, and recovery goes on with it.
    fs::path program;
    try {
        program = platform::executable_path();
    } catch (const std::exception&) {
        // Nothing to compare with: the swaps of addons and settings lie far from the program.
    }
    recover_interrupted_swaps(folder, kind, move, program);
}
