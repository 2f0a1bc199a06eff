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

// Moves a file or folder to a path on the same file system.
using MoveFile = std::function<void(const std::filesystem::path&, const std::filesystem::path&)>;

struct ReplacementTarget {
    std::filesystem::path executable;   // the running program's file
    std::filesystem::path client_path;  // the folder that receives the new program
    MoveFile move;                      // each step's move; std::filesystem::rename by default
};

// The previous executable kept beside the new one: the executable path with ".old" appended.
std::filesystem::path leftover_path(const std::filesystem::path& executable);

// Each puts the verified `package` in the place of the program, or throws after putting the
// previous program back. Every temporary folder is removed either way.
//
// Linux: a tar package holding a file named like the executable at its top level.
void replace_on_linux(const std::string& package, const ReplacementTarget& target);
// Windows: a zip package holding the new executable at its top level and the files beside it,
// staged in client_path before any file there moves (see install_staged).
void replace_on_windows(const std::string& package, const ReplacementTarget& target);
// macOS: a zip package holding "Quelm Client.app", which takes the place of the bundle of that
// name in client_path.
void replace_on_macos(const std::string& package, const ReplacementTarget& target);

// Moves `current` (the executable or the bundle) to `aside`, then runs `install`. When install
// throws, whatever it left at `current` is removed and `current` is moved back from `aside`; the
// ReplacementError then says whether that worked. A failure of the first move changes nothing.
void swap_in(const std::filesystem::path& current, const std::filesystem::path& aside,
             const MoveFile& move, const std::function<void()>& install);
