#include "game/wow_client.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <random>
#include <stdexcept>
#include <system_error>

#include "archive/entry_name.h"
#include "archive/folder_merge.h"
#include "archive/folder_removal.h"
#include "archive/zip_archive.h"
#include "base/log.h"
#include "base/wildcard.h"
#include "game/install_failure.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

using Move = std::function<void(const fs::path&, const fs::path&)>;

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

// Never removed by the program: a previous copy that could not be put back waits here until the
// user deals with it. Hidden, and named so that the game never loads it as an addon.
constexpr std::string_view rescued_prefix = ".quelm-rescued-";

Move mover(const Move& hook) {
    if (hook) {
        return hook;
    }
    return [](const fs::path& from, const fs::path& to) { fs::rename(from, to); };
}

bool name_taken(const fs::path& path) {
    std::error_code error;
    return platform::is_link(path) || fs::exists(fs::symlink_status(path, error));
}

std::string local_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char stamp[16] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d", &local);
    return stamp;
}

// Moves `copy`, a previous copy of the folder `folder`, to a free name in `addon_path` that
// nothing removes: ".quelm-rescued-<folder>-<date>", then "-2", "-3"... Returns where the copy
// lies afterwards, `copy` itself when it could not be moved.
fs::path rescue(const fs::path& copy, const fs::path& addon_path, const std::string& folder,
                const Move& move) {
    const std::string name = std::string(rescued_prefix) + folder + "-" + local_date();
    fs::path target = addon_path / platform::path_from_utf8(name);
    for (int number = 2; name_taken(target); ++number) {
        target = addon_path / platform::path_from_utf8(name + "-" + std::to_string(number));
    }
    try {
        move(copy, target);
        return target;
    } catch (const std::exception& failure) {
        qlog::error("Cannot move " + describe(copy) + " to " + describe(target) + ": " +
                    failure.what());
        return copy;
    }
}

std::vector<fs::path> list_entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    return entries;
}

// A staging folder left by an interrupted or failed install may still hold previous copies that
// were set aside ("old/<folder>"): they are rescued before the staging folder goes. A staging
// folder whose copy cannot be moved stays for the next install to try again.
void clear_leftover_staging(const fs::path& addon_path, const Move& move) {
    for (const auto& staging : list_entries(addon_path)) {
        if (!platform::path_to_utf8(staging.filename()).starts_with(staging_prefix) ||
            !is_real_folder(staging)) {
            continue;
        }
        bool emptied = true;
        for (const auto& copy : list_entries(staging / "old")) {
            const std::string folder = platform::path_to_utf8(copy.filename());
            const fs::path now = rescue(copy, addon_path, folder, move);
            if (now == copy) {
                emptied = false;
            } else {
                qlog::error("A previous copy of " + folder +
                            " that an earlier install left behind was moved to " + describe(now));
            }
        }
        if (emptied) {
            remove_folder(staging);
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
// a rename) that holds the extracted package ("new") and, once it is complete, the listed
// folders it replaces ("old", each under its own name). Removed when it goes out of scope,
// unless a previous copy could neither be put back nor rescued.
class Staging {
  public:
    Staging(const fs::path& addon_path, Move move) : addon_path_(addon_path), move_(move) {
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
            const fs::path kept = root_ / "old" / original.filename();
            try {
                move_(original, kept);
            } catch (const std::exception& failure) {
                throw std::runtime_error("Cannot move " + describe(original) +
                                         " out of the way: " + failure.what());
            }
            set_aside_.push_back({original, kept});
        }
    }

    // Puts the folders set aside back in place of whatever now stands there. A copy that cannot
    // be put back is rescued; returns where each such copy lies now.
    std::vector<fs::path> restore() {
        std::vector<fs::path> rescued;
        for (auto it = set_aside_.rbegin(); it != set_aside_.rend(); ++it) {
            std::error_code error;
            if (is_real_folder(it->original)) {
                remove_folder(it->original);
            } else {
                fs::remove(it->original, error);
            }
            try {
                move_(it->kept, it->original);
                continue;
            } catch (const std::exception& failure) {
                const fs::path now = rescue(it->kept, addon_path_,
                                            platform::path_to_utf8(it->original.filename()), move_);
                keep_ = keep_ || now == it->kept;
                qlog::error("The previous copy of " + describe(it->original) +
                            " could not be put back (" + failure.what() + "); it is kept in " +
                            describe(now));
                rescued.push_back(now);
            }
        }
        set_aside_.clear();
        return rescued;
    }

  private:
    struct SetAside {
        fs::path original;
        fs::path kept;
    };

    fs::path addon_path_;
    Move move_;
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
    const auto previous = std::any_of(listed.begin(), listed.end(),
                                      [](const auto& path) { return is_real_folder(path); })
                              ? InstallFailure::Previous::kept
                              : InstallFailure::Previous::none;
    const Move move = mover(install_move);
    try {
        std::error_code error;
        fs::create_directories(addon_path, error);
        if (error) {
            throw std::runtime_error("Cannot create folder " + describe(addon_path) + ": " +
                                     error.message());
        }
        clear_leftover_staging(addon_path, move);

        Staging staging(addon_path, move);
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
