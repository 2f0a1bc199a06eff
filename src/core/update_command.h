#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>

class QuelmClient;

// The exit statuses of --update.
namespace update_status {
inline constexpr int current = 0;       // every addon current wherever it is installed
inline constexpr int failed = 1;        // the catalogue, a download or an install failed
inline constexpr int game_running = 3;  // a flavor was left because the game runs from it
}  // namespace update_status

struct UpdateRunOptions {
    bool quiet = false;  // only failures are printed
    // The moment of the day's backups.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    // Whether the game runs from a flavor folder; the platform's check when empty.
    std::function<bool(const std::filesystem::path& flavor_folder)> game_running;
};

// Brings every addon up to date in every flavor of `core`'s clients where it is installed at an
// older version, as a scheduled run does: the day's backups first (as the window's start makes
// them), then the catalogue, then each addon's package into exactly those flavors. A flavor
// whose game is running is left as it is. Prints a line for each flavor and addon that changed
// and a last line with the outcome (failures on `err`), logs them too, and returns the status.
// The clients must have been read (parse_clients, recover_swaps).
int run_update(QuelmClient& core, const UpdateRunOptions& options, std::ostream& out,
               std::ostream& err);
