#include "game/wow_client.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "archive/entry_name.h"
#include "archive/folder_removal.h"
#include "archive/zip_archive.h"
#include "base/wildcard.h"
#include "game/folder_swap.h"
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
// package that cannot be written leaves the previous copy as it was; then the listed folders are
// set aside and the package moved in through a journal, so that a kill leaves one whole copy for
// the next start. The result of a success is that of removing the listed folders and extracting
// into the AddOns folder.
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
        recover_interrupted_swaps(addon_path, FolderSwap::addons, move);

        FolderSwap swap(addon_path, move, "the previous copy of the addon");
        archive.extract_to(swap.incoming(), os_);
        for (const auto& path : listed) {
            if (platform::is_real_folder(path)) {
                swap.set_aside(path);
            }
        }
        swap.merge_in(swap.incoming(), addon_path);
        swap.run();
    } catch (const SwapFailure& failure) {
        if (failure.rescued.empty()) {
            throw InstallFailure(failure.what(), previous);
        }
        throw InstallFailure(failure.what(), InstallFailure::Previous::rescued, failure.rescued);
    } catch (const std::exception& failure) {
        throw InstallFailure(failure.what(), previous);
    }
}

// The listed folders are moved into a staging folder through a journal, then removed with it: a
// kill leaves the addon whole or gone, never in part.
void WoWClient::uninstall_addon(const std::vector<std::string>& directories) {
    const MoveFolder move = install_move ? install_move : rename_folder;
    recover_interrupted_swaps(addon_path, FolderSwap::addons, move);
    std::vector<fs::path> present;
    for (const auto& folder : listed_paths(addon_path, directories, os_)) {
        if (platform::is_real_folder(folder)) {
            present.push_back(folder);
        }
    }
    if (present.empty()) {
        return;
    }
    FolderSwap swap(addon_path, move, "the addon");
    for (const auto& folder : present) {
        swap.set_aside(folder);
    }
    swap.run();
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
