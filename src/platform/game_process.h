#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Whether the game runs from a flavor folder: the game rewrites its settings folder when it
// exits, so whatever is written there meanwhile is lost.
namespace platform {

// A running process, as far as telling the game apart needs.
struct RunningProcess {
    // Its program file, where the system tells it (Windows, macOS).
    std::filesystem::path executable;
    // The first word of its command line, and its working folder (Linux).
    std::string first_argument;
    std::filesystem::path working_folder;
};

// The file names of the game's programs, one for each client and test realm.
inline constexpr std::string_view game_executables[] = {
    "Wow.exe", "WowClassic.exe", "WowT.exe", "WowB.exe", "WowClassicT.exe", "WowClassicB.exe"};

// The processes of this system that the current user can look at.
std::vector<RunningProcess> running_processes();

// Whether one of `processes` is the game running from `flavor_folder`, by `os`'s rule. Windows
// and macOS: its executable lies in the flavor folder or below. Linux, where the game runs under
// Wine (or Proton, Lutris, Bottles): the last part of its first argument, after "/" or "\", is
// one of game_executables in any letter case, and its working folder is the flavor folder or
// lies below it.
bool is_game_running(const std::vector<RunningProcess>& processes,
                     const std::filesystem::path& flavor_folder, std::string_view os);

// The same for this system now.
bool game_running(const std::filesystem::path& flavor_folder);

}  // namespace platform
