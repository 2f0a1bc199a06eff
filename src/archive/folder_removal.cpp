#include "archive/folder_removal.h"

#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Links are decided by platform::is_link: std::filesystem of mingw-w64 follows links and
// junctions even in symlink_status, and would send the removal into their targets.
bool is_real_folder(const fs::path& path) {
    std::error_code error;
    return !platform::is_link(path) && fs::is_directory(fs::status(path, error));
}

void remove_tree(const fs::path& folder) {
    std::error_code error;
    // Listed first and removed afterwards: a folder that changes while it is read may skip
    // entries.
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    for (const auto& entry : entries) {
        if (is_real_folder(entry.path())) {
            remove_tree(entry.path());
        } else {
            fs::remove(entry.path(), error);
        }
    }
    fs::remove(folder, error);
}

}  // namespace

void remove_folder(const fs::path& folder) {
    if (is_real_folder(folder)) {
        remove_tree(folder);
    }
}
