#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

using platform::LimitedRun;
using platform::ProgramEnd;

// What the program asks of the desktop. The real implementation starts programs from argument
// lists, never through a shell; tests record the calls.
class Desktop {
  public:
    virtual ~Desktop() = default;
    // Opens a folder in the system's file manager, as `os` ("Windows", "Darwin", "Linux") does it.
    virtual void open_folder(const std::string& os, const std::string& path) = 0;
    // Opens an address in the default web browser.
    virtual void open_url(const std::string& url) = 0;
    // Starts a program; waits for it when `wait` is true. Returns false when it cannot start.
    virtual bool start_process(const std::vector<std::string>& arguments, bool wait) = 0;
    // Starts a program and returns at once, with the means to look at its end; an empty one when
    // it cannot start.
    virtual ProgramEnd start_watched(const std::vector<std::string>& arguments) = 0;
    // Runs a program, its standard output written to the file `output`, and ends it when it still
    // runs after `limit` (platform::run_for_at_most).
    virtual LimitedRun run_for_at_most(const std::vector<std::string>& arguments,
                                       const std::filesystem::path& output,
                                       std::chrono::milliseconds limit) = 0;
};
