/*
 * Compares a backup archive's directory with the files now under WTF and sorts the differences
 * into the folders a player can restore. current_files collects the files the daily backup would
 * take, keyed by their archive path. backup_changes walks the archive's entries and removes each
 * match from that map, and whatever is left counts as added. restore_group gives the folder each
 * path belongs to, and backup_parts uses it to list the restorable folders.
 */
#include "game/backup_changes.h"

#include <map>
#include <set>
#include <system_error>

#include "archive/backup_reader.h"
#include "archive/zip_time.h"
#include "game/backup_archives.h"
#include "game/tree_walk.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

struct CurrentFile {
    std::uint64_t size = 0;
    std::time_t modified = 0;
};

// The files below `wtf` as the daily backup would archive them, by their path below it. The
// hidden folders a restore works in are no settings.
std::map<std::string, CurrentFile> current_files(const fs::path& wtf) {
    std::map<std::string, CurrentFile> files;
    walk_files(wtf, [&](const fs::path& file) {
        const std::string path = backup_entry_name(file.lexically_relative(wtf));
        // Files whose own name starts with "." are left out, and so is anything at or below a
        // ".quelm-" folder.
        if (file.filename().native().starts_with(fs::path::string_type(1, '.')) ||
            path.starts_with(".quelm-") || path.find("/.quelm-") != std::string::npos) {
            return;
        }
        std::error_code error;
        CurrentFile current;
        current.size = fs::file_size(file, error);
        // A file whose size or time cannot be read is left out, so a backed-up file in that state
        // shows as removed.
        current.modified = error ? 0 : modification_time(file, error);
        if (!error) {
            files.emplace(path, current);
        }
    });
    return files;
}

}  // namespace

std::string restore_group(std::string_view path) {
    std::vector<std::string_view> parts;
    // Because of `<=`, the empty piece after a trailing "/" is a part of its own.
    // "Account/ABC/Realm/Char/x.lua" gives five parts and the group "Account/ABC/Realm/Char".
    // "Account/ABC/SavedVariables/x.lua" and "Account/ABC/x.lua" give "Account/ABC", and
    // "Config.wtf" gives "".
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (parts.size() < 3 || parts[0] != "Account") {
        return {};
    }
    const std::string account = "Account/" + std::string(parts[1]);
    if (parts.size() < 5 || parts[2] == "SavedVariables") {
        return account;
    }
    return account + "/" + std::string(parts[2]) + "/" + std::string(parts[3]);
}

std::vector<WtfChangeGroup> backup_changes(const BackupReader& backup, const fs::path& wtf) {
    auto current = current_files(wtf);
    // For a before-restore archive of one part, current files outside that part are dropped, so
    // they are not reported as added.
    if (const auto part = before_restore_part(backup.comment()); part && !part->empty()) {
        std::erase_if(current, [&](const auto& file) {
            return file.first != *part && !file.first.starts_with(*part + "/");
        });
    }
    std::map<std::string, std::vector<WtfChange>> groups;
    for (const auto& entry : backup.entries()) {
        const auto found = current.find(entry.path);
        if (found == current.end()) {
            groups[restore_group(entry.path)].push_back(
                {entry.path, ChangeKind::removed, entry.size, 0});
            continue;
        }
        // Times are compared after both are rounded to the archive's DOS time, so precision lost
        // when a time is stored does not make every file look changed.
        if (found->second.size != entry.size ||
            dos_time(storable_time(found->second.modified)) != dos_time(entry.modified)) {
            groups[restore_group(entry.path)].push_back(
                {entry.path, ChangeKind::changed, entry.size, found->second.size});
        }
        // Removing the match leaves only the files the backup lacks, which are reported as added
        // below.
        current.erase(found);
    }
    for (const auto& [path, file] : current) {
        groups[restore_group(path)].push_back({path, ChangeKind::added, 0, file.size});
    }
    std::vector<WtfChangeGroup> result;
    // std::map yields the folders in sorted order, with "" first.
    for (auto& [folder, changes] : groups) {
        std::sort(changes.begin(), changes.end(),
                  [](const WtfChange& a, const WtfChange& b) { return a.path < b.path; });
        result.push_back({folder, std::move(changes)});
    }
    return result;
}

std::vector<std::string> backup_parts(const BackupReader& backup) {
    std::set<std::string> parts;
    for (const auto& entry : backup.entries()) {
        auto group = restore_group(entry.path);
        if (group.empty()) {
            continue;
        }
        // Searching from index 8 skips "Account/", so the slash found ends the account name. A
        // character group therefore adds its account too, and the set drops repeats.
        if (const auto slash = group.find('/', 8); slash != std::string::npos) {
            parts.insert(group.substr(0, slash));
        }
        parts.insert(std::move(group));
    }
    return {parts.begin(), parts.end()};
}
