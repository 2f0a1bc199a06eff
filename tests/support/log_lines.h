#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The lines of a log file with the time stamp taken off: "[INFO] Found client: retail". A line
// that has no time stamp in the exact form "[YYYY-MM-DD HH:MM:SS,mmm] " (the report that
// follows a failure) is given unchanged. Line ends are dropped.
std::vector<std::string> log_lines(const std::filesystem::path& log_file);
