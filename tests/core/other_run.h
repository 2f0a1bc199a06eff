#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "platform/platform.h"

// Another run of the program, in a process of its own (tests/core/helpers/change_lock_child.cpp),
// that takes the change lock of a configuration folder.
class OtherRun {
  public:
    static std::string program() {
#if defined(_WIN32)
        // Beside the test program on Windows, where the build's paths are not the ones wine shows.
        return platform::path_to_utf8(platform::executable_path().parent_path() /
                                      "windows_change_lock_child.exe");
#else
        return QUELM_CHANGE_LOCK_CHILD_EXE;
#endif
    }

    // Asks again every few milliseconds until `done` answers yes or `run` has ended; returns the
    // last answer.
    static bool wait_until(const std::function<bool()>& done, const platform::ProgramEnd& run) {
        while (!done()) {
            if (run()) {
                return done();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Starts the run and returns once it holds the lock of `config`; `then` is "hold" (until
    // let_go) or "die" (killed at once). `scratch` is a folder for the files it is told by.
    OtherRun(const std::filesystem::path& config, const std::filesystem::path& scratch,
             const std::string& then = "hold")
        : report_(scratch / "other-run-holds"), release_(scratch / "other-run-lets-go") {
        std::filesystem::remove(report_);
        std::filesystem::remove(release_);
        std::vector<std::string> arguments = {program(), platform::path_to_utf8(config),
                                              platform::path_to_utf8(report_), then};
        if (then == "hold") {
            arguments.push_back(platform::path_to_utf8(release_));
        }
        run_ = platform::start_watched(arguments);
        if (!run_ || !wait_until([&] { return std::filesystem::exists(report_); }, run_)) {
            throw std::runtime_error("the other run did not take the lock");
        }
        pid_ = file_io::read(report_);
    }
    ~OtherRun() {
        let_go();
        end();
    }
    OtherRun(const OtherRun&) = delete;
    OtherRun& operator=(const OtherRun&) = delete;

    // Its process id, as the lock's note gives it.
    const std::string& pid() const {
        return pid_;
    }
    const platform::ProgramEnd& run() const {
        return run_;
    }

    void let_go() const {
        if (!std::filesystem::exists(release_)) {
            file_io::write_atomically(release_, "go");
        }
    }
    // Waits for its end: its exit status, -1 for a signal.
    int end() const {
        for (;;) {
            if (const auto status = run_()) {
                return *status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

  private:
    std::filesystem::path report_;
    std::filesystem::path release_;
    platform::ProgramEnd run_;
    std::string pid_;
};
