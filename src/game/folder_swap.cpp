/*
 * Carries out an addon or settings swap in a hidden staging folder beside the targets. Every step,
 * whether setting a folder aside, moving an entry or making a folder, goes through the journal and
 * raises a step count. The constructor makes the "new", "old" and "replaced" subfolders. Callers
 * then set aside originals and merge the extracted tree in, and run() executes the journal. run
 * turns a journal failure into a SwapFailure, first moving each copy it could not put back to a
 * name of its own.
 */
#include "game/folder_swap.h"

#include <system_error>

#include "archive/archive_error.h"
#include "base/log.h"
#include "journal/rescued_copy.h"
#include "platform/path_kind.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::string describe(const fs::path& path) {
    return platform::path_to_utf8(path);
}

// A folder that cannot be read throws rather than yielding a shorter list, so merge_in and the
// rescue never work from a partial listing.
std::vector<fs::path> list_folder(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    if (error) {
        throw ArchiveError("Cannot read folder " + describe(folder) + ": " + error.message());
    }
    return entries;
}

}  // namespace

// The two kinds differ only in their wording; both use the same staging prefix and the subfolder
// "old".
const SwapKind FolderSwap::addons{StagingFolder::folders_prefix,
                                  "an addon install or removal",
                                  "the new files were in place",
                                  "The change was finished.",
                                  "The previous copy of the addon",
                                  "an earlier install",
                                  "old"};
const SwapKind FolderSwap::settings{StagingFolder::folders_prefix,
                                    "a restore of settings",
                                    "the restored files were in place",
                                    "The restore was finished.",
                                    "The previous settings",
                                    "an earlier restore",
                                    "old"};

void rename_folder(const fs::path& from, const fs::path& to) {
    fs::rename(from, to);
}

// The journal works in the staging folder and moves through the same move_. "new" takes the
// package, "old" the copies set aside, and "replaced" the single entries that merge_in pushes
// aside.
FolderSwap::FolderSwap(const fs::path& parent, MoveFolder move, std::string previous)
    : staging_(parent, StagingFolder::folders_prefix),
      move_(std::move(move)),
      journal_(staging_.path(), move_) {
    journal_.name_previous(std::move(previous));
    for (const char* part : {"new", "old", "replaced"}) {
        fs::create_directory(staging_.path() / part);
    }
}

// Setting the same path aside twice does nothing; the copy goes to old/<its file name>.
void FolderSwap::set_aside(const fs::path& original) {
    if (set_aside_.contains(original)) {
        return;
    }
    journal_.move(original, staging_.path() / "old" / original.filename());
    set_aside_.insert(original);
    ++steps_;
}

void FolderSwap::move(const fs::path& from, const fs::path& to) {
    journal_.move(from, to);
    ++steps_;
}

void FolderSwap::make_folder(const fs::path& folder) {
    journal_.make_folder(folder);
    ++steps_;
}

void FolderSwap::merge_in(const fs::path& from, const fs::path& into) {
    for (const auto& entry : list_folder(from)) {
        const fs::path target = into / entry.filename();
        // A name that was set aside counts as free, since its original already lies in "old".
        const bool free = !platform::exists_as_name(target) || set_aside_.contains(target);
        // A folder is moved whole onto a free name; over an existing folder, or a name that leads
        // to one, it is merged entry by entry.
        if (platform::is_real_folder(entry)) {
            if (free) {
                move(entry, target);
            } else if (platform::leads_to_folder(target)) {
                merge_in(entry, target);
            } else {
                throw ArchiveError("Cannot create folder " + describe(target) +
                                   ": a file of that name exists");
            }
            continue;
        }
        if (!free) {
            if (platform::leads_to_folder(target)) {
                throw ArchiveError("Cannot write " + describe(target) +
                                   ": a folder of that name exists");
            }
            // An existing file or link goes to replaced/<step count>. steps_ grows with every
            // move, so each one gets a number of its own.
            move(target, staging_.path() / "replaced" / std::to_string(steps_));
        }
        move(entry, target);
    }
}

void FolderSwap::run() {
    try {
        journal_.run();
    } catch (const IncompleteRestoreError& failure) {
        // The copies set aside that are not back: each goes to a name of its own, or waits in
        // the rescue folder for the next start, with the journal gone so that it is not undone.
        std::vector<fs::path> rescued;
        bool in_old = false;
        // The rescue folder is made only when a copy needs it.
        const fs::path waiting = rescue_folder_in(staging_.path());
        for (const auto& copy : list_folder(staging_.path() / "old")) {
            const std::string name = platform::path_to_utf8(copy.filename());
            // rescue_copy returns the copy's own path when it could not move it. A plain rename
            // into the rescue folder is then tried, and if that fails the copy stays in "old".
            fs::path now = rescue_copy(copy, staging_.path().parent_path(), name, move_);
            if (now == copy) {
                std::error_code error;
                fs::create_directory(waiting, error);
                fs::rename(copy, waiting / copy.filename(), error);
                now = error ? copy : waiting / copy.filename();
                in_old = in_old || error;
                // Either way the staging folder still holds a copy, so it is kept.
                staging_.keep();
            }
            // The original path is the set-aside entry with the same file name, or that name in
            // the parent folder when none matches.
            fs::path original = staging_.path().parent_path() / copy.filename();
            for (const auto& path : set_aside_) {
                original = path.filename() == copy.filename() ? path : original;
            }
            qlog::error("The previous copy of " + describe(original) + " could not be put back (" +
                        failure.reason() + "); it is kept in " + describe(now));
            rescued.push_back(now);
        }
        // A copy still in "old" is left to the journal: the next start puts it back.
        if (!in_old) {
            std::error_code error;
            fs::remove(SwapJournal::file_in(staging_.path()), error);
        }
        // Callers get a single SwapFailure carrying where each copy now lies; a failed replacement
        // rescues nothing.
        throw SwapFailure(failure.reason(), std::move(rescued));
    } catch (const ReplacementError& failure) {
        throw SwapFailure(failure.reason(), {});
    }
}
