/*
 * Creates a uniquely named staging folder and removes it recursively on destruction unless keep
 * was called.
 */
#include "update/staging_folder.h"

#include "archive/folder_removal.h"

#include <random>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

StagingFolder::StagingFolder(const fs::path& parent) {
    std::random_device random;
    std::error_code error;
    // Up to 100 random names are tried. A real error, such as no permission or a file that has the
    // name, ends the search at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = parent / (".quelm-update-" + std::to_string(random()));
        // create_directory reports false for a folder that exists already: try another name.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
        if (error) {
            break;
        }
    }
    // When all 100 names are taken, error is empty and file_exists is reported instead.
    throw fs::filesystem_error("cannot create a temporary folder", parent,
                               error ? error : std::make_error_code(std::errc::file_exists));
}

StagingFolder::~StagingFolder() {
    if (!keep_) {
        remove_folder(path_);
    }
}
