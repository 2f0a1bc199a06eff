#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "journal/swap_journal.h"

struct ReplacementTarget {
    std::filesystem::path executable;   // the running program's file
    std::filesystem::path client_path;  // the folder that receives the new program
    MoveFile move;                      // each step's move; std::filesystem::rename by default
    // Called with the new executable, once it is whole in the staging folder, and that folder,
    // before anything in the program folder changes; what it throws refuses the package.
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> check;
};

// The previous executable kept beside the new one: the executable path with ".old" appended.
std::filesystem::path leftover_path(const std::filesystem::path& executable);

// Each puts the verified `package` in the place of the program, or throws after putting the
// previous program back. The changes in the program folder go through a SwapJournal, so a
// process killed at any moment leaves either program whole at its path, or the next start can
// make it whole (recover_interrupted_updates). Returns the staging folder, which stays with the
// journal and the files set aside until the new version is confirmed (then StagingFolder::remove)
// or rolled back (roll_back_update). Every temporary folder is removed after a failure, except
// after an IncompleteRestoreError.
//
// Linux: a tar package holding a file named like the executable at its top level. The new file
// is written to the disk beside the program and renamed over it, the leftover made beforehand as
// a hard link (or a copy) of the program: the executable path always holds one or the other.
std::filesystem::path replace_on_linux(const std::string& package, const ReplacementTarget& target);
// Windows: a zip package holding the new executable at its top level and the files beside it,
// staged in client_path before any file there moves (see install_staged).
std::filesystem::path replace_on_windows(const std::string& package,
                                         const ReplacementTarget& target);
// macOS: a zip package holding "Quelm Client.app", which takes the place of the bundle of that
// name in client_path. The system's unzip unpacks it, after check_zip_for_unzip has accepted
// every entry and link target.
std::filesystem::path replace_on_macos(const std::string& package, const ReplacementTarget& target);
