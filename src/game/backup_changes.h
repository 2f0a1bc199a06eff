#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class BackupReader;

// What differs between a backup and the settings folder as it is now, from the archive's
// directory and the files' sizes and times alone (nothing is inflated or read).
enum class ChangeKind {
    added,    // there now, not in the backup
    removed,  // in the backup, not there now
    changed,  // in both, with another size or time
};

struct WtfChange {
    std::string path;  // below WTF, "/" between components
    ChangeKind kind = ChangeKind::changed;
    std::uint64_t backup_size = 0;
    std::uint64_t current_size = 0;
};

// The changes below one folder a player restores as a whole: an account ("Account/<ACCOUNT>"),
// a character ("Account/<ACCOUNT>/<Realm>/<Character>"), or the files of neither ("").
struct WtfChangeGroup {
    std::string folder;
    std::vector<WtfChange> changes;
};

// The account or character folder `path` (below WTF) belongs to, "" for neither. An account's
// own SavedVariables folder is no realm.
std::string restore_group(std::string_view path);

// The differences, grouped by restore_group and sorted by folder and path. The current files are
// those the daily backup takes: those whose names begin with "." are left out. A backup of one
// part (a before-restore archive) is compared with that part only.
std::vector<WtfChangeGroup> backup_changes(const BackupReader& backup,
                                           const std::filesystem::path& wtf);

// The account and character folders the backup holds, sorted: the parts a player may restore
// beside the whole folder and single files.
std::vector<std::string> backup_parts(const BackupReader& backup);
