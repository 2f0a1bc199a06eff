#include "update/update_recovery.h"

#include "base/log.h"
#include "journal/staging_folder.h"
#include "journal/swap_journal.h"
#include "platform/path_kind.h"
#include "platform/platform.h"
#include "platform/untrusted_files.h"

#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> staging_folders(const fs::path& client_path) {
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(client_path, error), end; !error && it != end;
         it.increment(error)) {
        if (StagingFolder::is_staging_name(it->path().filename()) &&
            platform::is_real_folder(it->path())) {
            folders.push_back(it->path());
        }
    }
    return folders;
}

// Another instance of the program may be updating right now.
bool owned_by_another_process(const fs::path& folder) {
    const auto owner = StagingFolder::owner_of(folder.filename());
    return owner && *owner != platform::process_id() && platform::process_running(*owner);
}

void recover(const fs::path& folder, const fs::path& program, const MoveFile& move) {
    const std::string name = platform::path_to_utf8(folder);
    // Anyone able to write beside the program may have put a folder there, and the checks below
    // would not hold against its owner changing it meanwhile.
    if (platform::owned_by_this_user(folder) == false) {
        qlog::warning("Found the folder of an update that belongs to another user: " + name +
                      ". It is left as it is.");
        return;
    }
    if (!platform::exists_as_name(SwapJournal::file_in(folder)) &&
        platform::exists_as_name(SwapJournal::progress_in(folder))) {
        qlog::warning(
            "Found the folder of an update whose removal was cut short after the update had "
            "been finished or undone: " +
            name + ". It was removed.");
        StagingFolder::remove(folder);
        return;
    }
    if (!platform::exists_as_name(SwapJournal::file_in(folder))) {
        qlog::warning(
            "Found the folder of an update that was cut short before it changed "
            "anything: " +
            name + ". It was removed.");
        StagingFolder::remove(folder);
        return;
    }
    try {
        const auto journal = SwapJournal::read(folder, move);
        if (journal.completed()) {
            qlog::warning(
                "Found the folder of an update that was cut short after the new "
                "version was in place: " +
                name + ". The update was finished.");
            StagingFolder::remove(folder);
            return;
        }
        journal.check_before_undo(program);
        const auto failures = journal.undo();
        if (failures.empty()) {
            qlog::warning("Found the folder of an update that was cut short: " + name +
                          ". The previous version was put back.");
            StagingFolder::remove(folder);
            return;
        }
        std::string text;
        for (const auto& failure : failures) {
            text += (text.empty() ? "" : "; ") + failure;
        }
        qlog::error("Found the folder of an update that was cut short: " + name +
                    ". The previous version could not be put back whole (" + text +
                    "); the folder is kept.");
    } catch (const std::exception& failure) {
        qlog::error(
            "Found the folder of an update that was cut short, whose journal cannot be "
            "read: " +
            name + " (" + failure.what() + "). The folder is left as it is.");
    }
}

}  // namespace

void recover_interrupted_updates(const fs::path& client_path, const fs::path& program,
                                 const MoveFile& move) {
    for (const auto& folder : staging_folders(client_path)) {
        if (!owned_by_another_process(folder)) {
            recover(folder, program, move);
        }
    }
}
