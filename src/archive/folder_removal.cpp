#include "archive/folder_removal.h"

#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

void remove_tree(const fs::path& folder) {
    std::error_code error;
    // Listed first and removed afterwards: a folder that changes while it is read may skip
    // entries.
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    for (const auto& entry : entries) {
        if (entry.symlink_status(error).type() == fs::file_type::directory) {
            remove_tree(entry.path());
        } else {
            fs::remove(entry.path(), error);
        }
    }
    fs::remove(folder, error);
}

}  // namespace

void remove_folder(const fs::path& folder) {
    std::error_code error;
    if (fs::symlink_status(folder, error).type() == fs::file_type::directory) {
        remove_tree(folder);
    }
}
