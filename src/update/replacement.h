#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

// A replacement that did not complete. The message says what failed and whether the previous
// program was put back.
class ReplacementError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A replacement that failed and could not put the previous program back whole: the files set
// aside that are not back in place are still in its staging folder, which stays with its journal.
class IncompleteRestoreError : public ReplacementError {
  public:
    using ReplacementError::ReplacementError;
};

// Moves a file or folder to a path on the same file system.
using MoveFile = std::function<void(const std::filesystem::path&, const std::filesystem::path&)>;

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
// previous program back. The changes in the program folder go through an UpdateJournal, so a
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
