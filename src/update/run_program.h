#pragma once

#include <optional>
#include <string>
#include <vector>

// Runs a program from an argument list (never through a shell) with the current environment and
// waits for its end. Returns its exit status; nothing when it could not be started or did not
// exit normally. Only the macOS update needs an exit status (of `unzip`), so Windows has none.
std::optional<int> run_program(const std::vector<std::string>& arguments);
