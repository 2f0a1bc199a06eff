/*
 * Keeps previous copies of addon folders while a package is installed, so they can be put back if
 * the install fails. An AddonStaging creates a hidden, randomly named folder in `addon_path`.
 * set_aside() moves existing folders into its "old" subfolder and records each move, and restore()
 * moves them back in reverse order. A copy that cannot go back is moved to a rescued name that
 * nothing here removes; when even that fails, the staging folder is kept. clear_leftover_staging()
 * rescues the copies that staging folders from earlier runs still hold.
 */
#include "game/addon_staging.h"

#include <ctime>
#include <random>
#include <stdexcept>
#include <system_error>

#include "archive/folder_removal.h"
#include "base/log.h"
#include "platform/local_calendar.h"
#include "platform/path_kind.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Hidden, so that the game never takes a staging folder for an addon.
constexpr std::string_view staging_prefix = ".quelm-staging-";

std::string describe(const fs::path& path) {
    return platform::path_to_utf8(path);
}

// Never removed by the program: a previous copy that could not be put back waits here until the
// user deals with it. Hidden, and named so that the game never loads it as an addon.
constexpr std::string_view rescued_prefix = ".quelm-rescued-";

// A dangling link counts as taken too, since symlink_status looks at the link itself.
bool name_taken(const fs::path& path) {
    std::error_code error;
    return platform::is_link(path) || fs::exists(fs::symlink_status(path, error));
}

std::string local_date() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = platform::local_calendar_time(now);
    char stamp[16] = {};
    // "%Y-%m-%d" gives ten characters, which with the terminator fit the 16-byte buffer.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d", &local);
    return stamp;
}

// Moves `copy`, a previous copy of the folder `folder`, to a free name in `addon_path` that
// nothing removes: ".quelm-rescued-<folder>-<date>", then "-2", "-3"... Returns where the copy
// lies afterwards, `copy` itself when it could not be moved.
fs::path rescue(const fs::path& copy, const fs::path& addon_path, const std::string& folder,
                const MoveFolder& move) {
    const std::string name = std::string(rescued_prefix) + folder + "-" + local_date();
    fs::path target = addon_path / platform::path_from_utf8(name);
    // Tries the plain name first, then the suffixes -2, -3 and so on until one is free.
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
    // An error opening or reading the folder ends the list early with what was found, so a missing
    // folder lists nothing.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    return entries;
}

std::string random_hex() {
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> distribution;
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // One 64-bit random value gives all 16 hex digits, four bits each, lowest first.
    for (auto value = distribution(device); text.size() < 16; value >>= 4) {
        text.push_back(digits[value & 0xf]);
    }
    return text;
}

}  // namespace

void rename_folder(const fs::path& from, const fs::path& to) {
    // Failure reaches callers as the exception fs::rename throws; the callers here catch
    // std::exception from any MoveFolder.
    fs::rename(from, to);
}

void clear_leftover_staging(const fs::path& addon_path, const MoveFolder& move) {
    for (const auto& staging : list_entries(addon_path)) {
        if (!platform::path_to_utf8(staging.filename()).starts_with(staging_prefix) ||
            !platform::is_real_folder(staging)) {
            continue;
        }
        // The staging folder is removed only if every copy in it was moved out; otherwise it
        // stays, so the copy left inside is not lost.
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

AddonStaging::AddonStaging(const fs::path& addon_path, MoveFolder move)
    : addon_path_(addon_path), move_(std::move(move)) {
    std::error_code error;
    bool created = false;
    // Up to eight random names are tried. A name already present makes create_directory return
    // false and the next name is tried, while an error stops the attempts.
    for (int attempt = 0; attempt < 8 && !created && !error; ++attempt) {
        root_ = addon_path / (std::string(staging_prefix) + random_hex());
        created = fs::create_directory(root_, error);
    }
    if (created) {
        // Without "old" nothing could be set aside, so a failure here removes the new folder and
        // the constructor throws.
        fs::create_directory(root_ / "old", error);
        if (error) {
            remove_folder(root_);
        }
    }
    if (!created || error) {
        throw std::runtime_error("Cannot create a staging folder in " + describe(addon_path) +
                                 ": " + (error ? error.message() : "every name tried is taken"));
    }
}

AddonStaging::~AddonStaging() {
    // restore() sets keep_ when a copy could neither go back nor be rescued and so still lies
    // inside the staging folder.
    if (!keep_) {
        remove_folder(root_);
    }
}

void AddonStaging::set_aside(const std::vector<fs::path>& listed) {
    for (const auto& original : listed) {
        // Paths that are not real folders are left where they are.
        if (platform::is_real_folder(original)) {
            set_aside_entry(original);
        }
    }
}

void AddonStaging::set_aside_entry(const fs::path& original) {
    const fs::path kept = root_ / "old" / original.filename();
    try {
        move_(original, kept);
    } catch (const std::exception& failure) {
        throw std::runtime_error("Cannot move " + describe(original) +
                                 " out of the way: " + failure.what());
    }
    // A move is recorded only after it succeeded. When a later move throws, the earlier ones stay
    // recorded, so restore() can return them.
    set_aside_.push_back({original, kept});
}

std::vector<fs::path> AddonStaging::restore() {
    std::vector<fs::path> rescued;
    // Newest first, undoing the moves in reverse. Whatever now stands at the original name, such
    // as a half-installed folder or a file, is removed first so the copy can move back.
    for (auto it = set_aside_.rbegin(); it != set_aside_.rend(); ++it) {
        std::error_code error;
        if (platform::is_real_folder(it->original)) {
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
            // rescue() returns the staged path unchanged when it failed. The copy then still lies
            // in the staging folder, which must not be removed.
            keep_ = keep_ || now == it->kept;
            qlog::error("The previous copy of " + describe(it->original) +
                        " could not be put back (" + failure.what() + "); it is kept in " +
                        describe(now));
            rescued.push_back(now);
        }
    }
    // Clearing the list makes a second restore() do nothing.
    set_aside_.clear();
    return rescued;
}
