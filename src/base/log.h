#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

// The program's log: "[YYYY-MM-DD HH:MM:SS,mmm] [LEVEL] message" at INFO and above, to log.txt
// (emptied at every start) and to standard output. Records from any thread are written whole.
namespace qlog {

// Opens (empties) `file` and directs the log there and to standard output. May be called again
// (tests do), which closes the previous file. A console write that fails (its reader has gone)
// loses the console copy only. Before init, records go to standard error alone. A run from the
// command line (`command_line`) adds to the file and keeps its console for its own output.
void init(const std::filesystem::path& file, bool command_line = false);
// Stops writing to the file; the log goes on to standard error only.
void shutdown();

void info(std::string_view message);
void warning(std::string_view message);
void error(std::string_view message);
void critical(std::string_view message);
// A record followed, on the next lines and without prefix, by `details` (a failure's report).
void error_with_details(std::string_view message, std::string_view details);

// The report of a failure: its kind (the exception's type) and its message.
std::string describe(const std::exception& failure);
// Logs CRITICAL "Uncaught exception:" followed by the failure's report.
void uncaught(const std::exception& failure);
// Installs std::terminate's handler so that any failure nothing else handles is logged the
// same way before the process ends with a failure status.
void install_uncaught_hook();

}  // namespace qlog
