#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/quelm_client.h"

// The program's work without a window, for terminals and remote sessions: listing a flavor's
// backups and restoring one. Nothing else runs (no self-update check, no daily backup, no
// catalogue fetch); the installation is the one the settings name.
//
//   --list-backups [<flavor>]
//   --restore <flavor> <DDMMYY|latest|file name> [--only <path inside WTF>]
//   --version
//   --help
//
// <flavor> is a flavor folder's name (_retail_) or the flavor as backup names give it (retail).

// The usage text, ending in a line end.
std::string command_line_usage();

// Runs the command `arguments` (without the program's name) and returns the exit status: 0 done,
// 1 refused or failed (with one line on `err` saying why), 2 not understood (with the usage on
// `err`, after a line that names an unknown option). Nothing when there are no arguments: the
// window starts.
std::optional<int> run_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                                    std::ostream& err, CoreOptions options);
