#include "game/wow_client.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "archive/entry_name.h"
#include "archive/folder_merge.h"
#include "archive/folder_removal.h"
#include "archive/zip_archive.h"
#include "base/wildcard.h"
#include "game/addon_staging.h"
#include "game/install_failure.h"
#include "platform/path_kind.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::string describe(const fs::path& path) {
    return platform::path_to_utf8(path);
}

// The listed names that name an entry directly inside the AddOns folder, as paths there.
std::vector<fs::path> listed_paths(const fs::path& addon_path,
                                   const std::vector<std::string>& directories,
                                   const std::string& os) {
    std::vector<fs::path> paths;
    for (const auto& name : directories) {
        if (is_plain_name(name, os)) {
            paths.push_back(addon_path / platform::path_from_utf8(name));
        }
    }
    return paths;
}

}  // namespace

// Staged: the package is extracted completely before any listed folder is touched, so a
// package that cannot be written leaves the previous copy as it was. The result of a success
// is that of removing the listed folders and extracting into the AddOns folder.
void WoWClient::install_addon(const ZipArchive& archive,
                              const std::vector<std::string>& directories) {
    const auto listed = listed_paths(addon_path, directories, os_);
    const auto previous =
        std::any_of(listed.begin(), listed.end(),
                    [](const auto& path) { return platform::is_real_folder(path); })
            ? InstallFailure::Previous::kept
            : InstallFailure::Previous::none;
    const MoveFolder move = install_move ? install_move : rename_folder;
    try {
        std::error_code error;
        fs::create_directories(addon_path, error);
        if (error) {
            throw std::runtime_error("Cannot create folder " + describe(addon_path) + ": " +
                                     error.message());
        }
        clear_leftover_staging(addon_path, move);

        AddonStaging staging(addon_path, move);
        archive.extract_to(staging.incoming(), os_);
        try {
            staging.set_aside(listed);
            check_folder_merge(staging.incoming(), addon_path);
            merge_folder(staging.incoming(), addon_path);
        } catch (const std::exception& failure) {
            auto rescued = staging.restore();
            if (rescued.empty()) {
                throw InstallFailure(failure.what(), previous);
            }
            throw InstallFailure(failure.what(), InstallFailure::Previous::rescued,
                                 std::move(rescued));
        }
    } catch (const InstallFailure&) {
        throw;
    } catch (const std::exception& failure) {
        throw InstallFailure(failure.what(), previous);
    }
}

void WoWClient::uninstall_addon(const std::vector<std::string>& directories) {
    for (const auto& folder : listed_paths(addon_path, directories, os_)) {
        remove_folder(folder);
    }
}

void WoWClient::cleanup_addon() {
    remove_folder(addon_path / "Tavro_OptionsUI");
    remove_folder(addon_path / ".github");
    for (const auto& path : matching_entries(addon_path, "*.md", name_case_for(os_))) {
        std::error_code error;
        // A link to a regular file counts, and the link itself goes.
        if (fs::is_regular_file(fs::status(path, error))) {
            fs::remove(path, error);
        }
    }
}
