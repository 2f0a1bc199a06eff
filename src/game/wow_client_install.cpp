#include "game/wow_client.h"

#include <random>
#include <stdexcept>
#include <system_error>

#include "archive/entry_name.h"
#include "archive/folder_merge.h"
#include "archive/folder_removal.h"
#include "archive/zip_archive.h"
#include "base/wildcard.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Hidden, so that the game never takes a staging folder for an addon.
constexpr std::string_view staging_prefix = ".quelm-staging-";

std::string describe(const fs::path& path) {
    return platform::path_to_utf8(path);
}

// Links are told by platform::is_link: symlink_status of mingw-w64 follows links and junctions.
bool is_real_folder(const fs::path& path) {
    std::error_code error;
    return !platform::is_link(path) && fs::is_directory(fs::status(path, error));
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

void remove_leftover_staging(const fs::path& addon_path) {
    std::error_code error;
    for (fs::directory_iterator it(addon_path, error), end; !error && it != end;
         it.increment(error)) {
        if (platform::path_to_utf8(it->path().filename()).starts_with(staging_prefix)) {
            remove_folder(it->path());
        }
    }
}

std::string random_hex() {
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> distribution;
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (auto value = distribution(device); text.size() < 16; value >>= 4) {
        text.push_back(digits[value & 0xf]);
    }
    return text;
}

// A hidden folder inside the AddOns folder (the same file system, so that moving out of it is
// a rename) that holds the extracted package and, once it is complete, the listed folders it
// replaces. Removed when it goes out of scope, unless a previous copy could not be put back.
class Staging {
  public:
    explicit Staging(const fs::path& addon_path) {
        std::error_code error;
        bool created = false;
        for (int attempt = 0; attempt < 8 && !created && !error; ++attempt) {
            root_ = addon_path / (std::string(staging_prefix) + random_hex());
            created = fs::create_directory(root_, error);
        }
        if (created) {
            fs::create_directory(root_ / "old", error);
            if (error) {
                remove_folder(root_);
            }
        }
        if (!created || error) {
            throw std::runtime_error("Cannot create a staging folder in " + describe(addon_path) +
                                     ": " +
                                     (error ? error.message() : "every name tried is taken"));
        }
    }
    ~Staging() {
        if (!keep_) {
            remove_folder(root_);
        }
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    fs::path incoming() const { return root_ / "new"; }

    // Moves each listed real folder into the staging folder. A symbolic link or a file of a
    // listed name stays: folder removal would leave it in place too.
    void set_aside(const std::vector<fs::path>& listed) {
        for (const auto& original : listed) {
            if (!is_real_folder(original)) {
                continue;
            }
            const fs::path kept = root_ / "old" / std::to_string(set_aside_.size());
            std::error_code error;
            fs::rename(original, kept, error);
            if (error) {
                const std::string reason =
                    "Cannot move " + describe(original) + " out of the way: " + error.message();
                restore();
                throw std::runtime_error(reason);
            }
            set_aside_.push_back({original, kept});
        }
    }

    // Puts the folders set aside back in place of whatever now stands there.
    void restore() {
        for (auto it = set_aside_.rbegin(); it != set_aside_.rend(); ++it) {
            std::error_code error;
            if (is_real_folder(it->original)) {
                remove_folder(it->original);
            } else {
                fs::remove(it->original, error);
            }
            fs::rename(it->kept, it->original, error);
            if (error) {
                keep_ = true;
            }
        }
        set_aside_.clear();
    }

    std::string restore_note() const {
        return keep_ ? " (the previous copy is kept in " + describe(root_) + ")" : "";
    }

  private:
    struct SetAside {
        fs::path original;
        fs::path kept;
    };

    fs::path root_;
    std::vector<SetAside> set_aside_;
    bool keep_ = false;
};

}  // namespace

// Staged: the package is extracted completely before any listed folder is touched, so a
// package that cannot be written leaves the previous copy as it was. The result of a success
// is that of removing the listed folders and extracting into the AddOns folder.
void WoWClient::install_addon(const ZipArchive& archive,
                              const std::vector<std::string>& directories) {
    const auto listed = listed_paths(addon_path, directories, os_);
    std::error_code error;
    fs::create_directories(addon_path, error);
    if (error) {
        throw std::runtime_error("Cannot create folder " + describe(addon_path) + ": " +
                                 error.message());
    }
    remove_leftover_staging(addon_path);

    Staging staging(addon_path);
    archive.extract_to(staging.incoming(), os_);
    staging.set_aside(listed);
    try {
        check_folder_merge(staging.incoming(), addon_path);
        merge_folder(staging.incoming(), addon_path);
    } catch (const std::exception& failure) {
        staging.restore();
        throw std::runtime_error(failure.what() + staging.restore_note());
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
