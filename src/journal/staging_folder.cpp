/*
 * Creates staging folders named after the process id plus a random number. A mutex-guarded,
 * process-wide set records which ones are live, so other code can ask whether a folder is in use.
 * Each folder is removed on destruction unless it was kept. remove() deletes the journal file
 * first and the progress file just before the folder itself, and owner_of parses the process id
 * back out of a name.
 */
#include "journal/staging_folder.h"

#include "archive/folder_removal.h"
#include "journal/stop_point.h"
#include "journal/swap_journal.h"
#include "platform/path_kind.h"
#include "platform/platform.h"

#include <charconv>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The staging folders of this process's live StagingFolder objects.
std::mutex live_mutex;
// The constructor inserts the path and the destructor erases it, kept folders included, so
// membership means an object of this process still holds the folder.
std::set<fs::path> live_folders;

}  // namespace

StagingFolder::StagingFolder(const fs::path& parent, std::string_view prefix) {
    std::random_device random;
    std::error_code error;
    const std::string owner = std::to_string(platform::process_id());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            parent / (std::string(prefix) + owner + "-" + std::to_string(random()));
        swap_stop_point();
        // create_directory reports false for a folder that exists already: try another name.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
            const std::lock_guard lock(live_mutex);
            live_folders.insert(path_);
            return;
        }
        // Any error other than a name collision ends the attempts at once and is thrown below. A
        // hundred collisions in a row end with file_exists.
        if (error) {
            break;
        }
    }
    throw fs::filesystem_error("cannot create a temporary folder", parent,
                               error ? error : std::make_error_code(std::errc::file_exists));
}

StagingFolder::~StagingFolder() {
    if (!keep_) {
        swap_stop_point();
        remove(path_);
    }
    const std::lock_guard lock(live_mutex);
    live_folders.erase(path_);
}

bool StagingFolder::in_use(const fs::path& folder) {
    const std::lock_guard lock(live_mutex);
    return live_folders.contains(folder);
}

void StagingFolder::run(SwapJournal& journal) {
    try {
        journal.run();
    } catch (const IncompleteRestoreError&) {
        keep();
        // The journal in this folder is what the next start needs to finish the undo, so keep()
        // runs before the rethrow lets the destructor unwind.
        throw;
    }
}

bool StagingFolder::is_staging_name(const fs::path& name, std::string_view prefix) {
    return platform::path_to_utf8(name).starts_with(prefix);
}

std::optional<long> StagingFolder::owner_of(const fs::path& name, std::string_view prefix) {
    const std::string text = platform::path_to_utf8(name);
    if (!text.starts_with(prefix)) {
        return std::nullopt;
    }
    const char* first = text.data() + prefix.size();
    const char* last = text.data() + text.size();
    long owner = 0;
    // With prefix ".quelm-staging-", the name ".quelm-staging-1234-987" gives 1234. The names
    // ".quelm-staging-1234" (nothing after the digits) and ".quelm-staging-x-1" (no digits) give
    // nothing.
    const auto [end, error] = std::from_chars(first, last, owner);
    // Folders of earlier versions are named "<prefix><number>" alone (".quelm-staging-<hex>").
    if (error != std::errc() || end == first || end == last || *end != '-') {
        return std::nullopt;
    }
    return owner;
}

void StagingFolder::remove(const fs::path& folder) {
    std::error_code error;
    fs::remove(SwapJournal::file_in(folder), error);
    if (!platform::is_real_folder(folder)) {
        return;
    }
    const fs::path progress = SwapJournal::progress_in(folder);
    std::vector<fs::path> entries;
    // Entries are listed in full before any is removed, so removals never disturb the iteration.
    // An error while listing just ends the list.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    for (const auto& entry : entries) {
        if (entry == progress) {
            continue;
        }
        if (platform::is_real_folder(entry)) {
            remove_folder(entry);
        } else {
            fs::remove(entry, error);
        }
    }
    fs::remove(progress, error);
    fs::remove(folder, error);
}
