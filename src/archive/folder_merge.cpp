/*
 * Moves a folder's content into another, first checking and then moving. check_folder_merge and
 * merge_folder walk both trees in step by name, listing each source folder whole before acting on
 * it. platform::is_link keeps links from being walked as folders, and platform::leads_to_folder
 * lets an existing link to a folder be merged into. merge_folder finds the same clashes, but only
 * after earlier entries have already moved.
 */
#include "archive/folder_merge.h"

#include <system_error>
#include <vector>

#include "archive/archive_error.h"
#include "platform/path_kind.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::string describe(const fs::path& path) {
    return platform::path_to_utf8(path);
}

std::vector<fs::directory_entry> list_folder(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    // An error stops the loop and is reported with the folder's name. Entries are collected before
    // any is moved, so the renames do not disturb the listing.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    if (error) {
        throw ArchiveError("Cannot read folder " + describe(folder) + ": " + error.message());
    }
    return entries;
}

// Links are told by platform::is_link: symlink_status of mingw-w64 follows links and junctions.
bool is_real_folder(const fs::directory_entry& entry) {
    std::error_code error;
    return !platform::is_link(entry.path()) && entry.is_directory(error);
}

void move_file(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    // Only a move across file systems falls back to copying; any other rename error is thrown.
    if (error == std::errc::cross_device_link) {
        error.clear();
        fs::copy_file(from, to, error);
    }
    if (error) {
        throw ArchiveError("Cannot move " + describe(from) + " to " + describe(to) + ": " +
                           error.message());
    }
}

void move_folder(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error == std::errc::cross_device_link) {
        error.clear();
        // A folder crossing file systems is rebuilt: it is created empty, then filled through
        // merge_folder, which moves its content entry by entry the same way.
        fs::create_directory(to, error);
        if (!error) {
            merge_folder(from, to);
            return;
        }
    }
    if (error) {
        throw ArchiveError("Cannot move " + describe(from) + " to " + describe(to) + ": " +
                           error.message());
    }
}

}  // namespace

void check_folder_merge(const fs::path& from, const fs::path& into) {
    for (const auto& entry : list_folder(from)) {
        const fs::path target = into / entry.path().filename();
        // A name absent from `into` can always be moved, so only clashes are examined.
        if (!platform::exists_as_name(target)) {
            continue;
        }
        if (is_real_folder(entry)) {
            if (!platform::leads_to_folder(target)) {
                throw ArchiveError("Cannot create folder " + describe(target) +
                                   ": a file of that name exists");
            }
            // When both sides are folders their contents may still clash, so the check goes down
            // one level.
            check_folder_merge(entry.path(), target);
        } else if (platform::leads_to_folder(target)) {
            throw ArchiveError("Cannot write " + describe(target) +
                               ": a folder of that name exists");
        }
    }
}

void merge_folder(const fs::path& from, const fs::path& into) {
    for (const auto& entry : list_folder(from)) {
        const fs::path target = into / entry.path().filename();
        if (is_real_folder(entry)) {
            if (!platform::exists_as_name(target)) {
                move_folder(entry.path(), target);
            } else if (platform::leads_to_folder(target)) {
                merge_folder(entry.path(), target);
            } else {
                throw ArchiveError("Cannot create folder " + describe(target) +
                                   ": a file of that name exists");
            }
            continue;
        }
        // An existing file or link is removed first so the move finds its name free. A link is
        // removed itself, and its target stays untouched.
        if (platform::exists_as_name(target)) {
            if (platform::leads_to_folder(target)) {
                throw ArchiveError("Cannot write " + describe(target) +
                                   ": a folder of that name exists");
            }
            std::error_code error;
            fs::remove(target, error);
            if (error) {
                throw ArchiveError("Cannot replace " + describe(target) + ": " + error.message());
            }
        }
        move_file(entry.path(), target);
    }
}
