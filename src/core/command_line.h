#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/quelm_client.h"

// The program's work without a window, for terminals, remote sessions and schedulers: updating
// the addons, listing a flavor's backups and restoring one. The installation is the one the
// settings name. Only --update makes the day's backups and asks the catalogue service; none of
// them runs the self-update.
//
//   --update [--quiet]
//   --check-settings
//   --list-backups [<flavor>]
//   --restore <flavor> <DDMMYY|latest|file name> [--only <path inside WTF>]
//   --version
//   --help
//
// <flavor> is a flavor folder's name (_retail_) or the flavor as backup names give it (retail).

// The one option of the window: it starts in the notification area. Alone it starts the window;
// run_command_line takes it for an unknown option.
inline constexpr const char* minimized_option = "--minimized";

// The usage text, ending in a line end.
std::string command_line_usage();

inline constexpr int settings_damaged_status = 4;

// What the command line needs of the layers above the core.
struct CommandLineHooks {
    // Sets right a self-update of the program cut short, as every start does (--update).
    std::function<void(QuelmClient& core)> recover_program_update;
    // Whether the game runs from a flavor folder; the platform's check when empty (--update,
    // --check-settings).
    std::function<bool(const std::filesystem::path& flavor_folder)> game_running;
};

// Runs the command `arguments` (without the program's name) and returns the exit status: 0 done,
// 1 refused or failed (with one line on `err` saying why), 2 not understood (with the usage on
// `err`, after a line that names an unknown option), 3 (--update) a flavor left because the game
// runs from it, 4 (--check-settings) some addon's settings look damaged. Nothing when there are
// no arguments: the window starts.
std::optional<int> run_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                                    std::ostream& err, CoreOptions options,
                                    const CommandLineHooks& hooks = {});
