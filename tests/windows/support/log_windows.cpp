// The log (src/base/log.h) for the Windows test program, which cannot link spdlog: the same line
// form, to the file given to init and to standard error, so that the shared tests that read the
// log file run unchanged.
#include "base/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <typeinfo>

namespace qlog {
namespace {

// Guards the file stream and the standard-error writes together, so records from several threads
// never interleave and init or shutdown cannot close the file in the middle of a record.
std::mutex mutex;
// While this is closed, before init or after shutdown, records still reach standard error but no
// file.
std::ofstream file;

std::string stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second, 0 to 999: 1234567 ms since the epoch gives 567,
    // printed as ",567", and 7 gives ",007".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    ::localtime_s(&local, &seconds);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    char with_millis[40];
    std::snprintf(with_millis, sizeof(with_millis), "%s,%03d", text, static_cast<int>(millis));
    return with_millis;
}

// The whole record is built before the lock is taken, so the lock covers only the output; details,
// when given, go on a line of their own with no stamp or level.
void write(const char* level, std::string_view message, std::string_view details = {}) {
    std::string record = "[" + stamp() + "] [" + level + "] " + std::string(message) + "\n";
    if (!details.empty()) {
        record += std::string(details) + "\n";
    }
    const std::lock_guard lock(mutex);
    std::cerr << record;
    if (file.is_open()) {
        file << record;
        // Flushed after every record so a test that reads the log file sees each line as soon as
        // it is written.
        file.flush();
    }
}

}  // namespace

void init(const std::filesystem::path& path, bool command_line) {
    const std::lock_guard lock(mutex);
    file.close();
    // Closing first lets init be called again to switch files; the command-line case appends to
    // what is there, any other run starts the file empty.
    file.open(path, command_line ? std::ios::app : std::ios::trunc);
}

void shutdown() {
    const std::lock_guard lock(mutex);
    file.close();
}

void info(std::string_view message) {
    write("INFO", message);
}
void warning(std::string_view message) {
    write("WARNING", message);
}
void error(std::string_view message) {
    write("ERROR", message);
}
void critical(std::string_view message) {
    write("CRITICAL", message);
}
void error_with_details(std::string_view message, std::string_view details) {
    write("ERROR", message, details);
}

std::string describe(const std::exception& failure) {
    return std::string(typeid(failure).name()) + ": " + failure.what();
}

void uncaught(const std::exception& failure) {
    write("CRITICAL", "Uncaught exception:", describe(failure));
}

void install_uncaught_hook() {
    // The handler rethrows the active exception only to learn whether it is a std::exception; for
    // any other exception, or when terminate runs without one, nothing is logged, and it always
    // ends in std::abort.
    std::set_terminate([] {
        try {
            if (const auto current = std::current_exception()) {
                std::rethrow_exception(current);
            }
        } catch (const std::exception& failure) {
            uncaught(failure);
        } catch (...) {
        }
        std::abort();
    });
}

}  // namespace qlog
