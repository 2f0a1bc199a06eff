/*
 * Wraps a MoveFile so that a move failing because another program holds the file is tried again,
 * with doubling pauses, until the patience runs out.
 */
#include "update/held_file_retry.h"

#include "platform/platform.h"

#include <algorithm>
#include <filesystem>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

MoveFile retry_while_held(MoveFile move, std::chrono::milliseconds patience) {
    return [move = std::move(move), patience](const fs::path& from, const fs::path& to) {
        using Clock = std::chrono::steady_clock;
        // The deadline starts at each call of the returned function, not when the wrapper is made.
        const auto give_up = Clock::now() + patience;
        std::chrono::milliseconds pause(50);
        for (;;) {
            try {
                move(from, to);
                return;
            } catch (const fs::filesystem_error& failure) {
                const auto now = Clock::now();
                if (!platform::is_held_error(failure.code()) || now >= give_up) {
                    throw;
                }
                // A pause never runs past the deadline. Pauses go 50, 100, 200 ms and so on,
                // capped at 2000 ms by the next line.
                std::this_thread::sleep_for(std::min<Clock::duration>(pause, give_up - now));
                pause = std::min(pause * 2, std::chrono::milliseconds(2000));
            }
        }
    };
}
