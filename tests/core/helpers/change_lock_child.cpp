// Another run of the program for the change lock's tests:
//
//   change_lock_child <configuration folder> <report file> hold <release file>
//       takes the lock, writes its process id to the report file, and lets go once the release
//       file exists
//   change_lock_child <configuration folder> <report file> die
//       takes the lock, writes its process id to the report file, and is killed at once
//   change_lock_child <configuration folder> <report file> try
//       takes the lock without waiting and lets go of it at once
//
// Exit status 0 when it had the lock, 3 when another held it, 1 on a failure, 2 on a wrong call.
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "core/change_lock.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool hold = arguments.size() == 4 && arguments[2] == "hold";
    if (!hold && (arguments.size() != 3 || (arguments[2] != "die" && arguments[2] != "try"))) {
        std::cerr << "usage: change_lock_child <folder> <report> hold <release>|die|try\n";
        return 2;
    }
    try {
        const auto patience =
            arguments[2] == "try" ? std::chrono::milliseconds(0) : change_lock_patience;
        const auto lock = ChangeLock::acquire(platform::path_from_utf8(arguments[0]), patience);
        if (!lock) {
            return 3;
        }
        file_io::write_atomically(platform::path_from_utf8(arguments[1]),
                                  std::to_string(platform::process_id()));
        if (arguments[2] == "die") {
            platform::end_process_at_once();
        }
        const auto release = platform::path_from_utf8(hold ? arguments[3] : arguments[1]);
        while (!std::filesystem::exists(release)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
    return 0;
}
