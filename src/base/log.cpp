/*
 * Builds spdlog loggers that print "[time] [LEVEL] message" and keeps the current one behind a
 * mutex. Every record function fetches it through logger(), which falls back to a standard-error
 * logger before init or after shutdown. init swaps in a file logger, with standard output added
 * unless the run is from the command line. install_uncaught_hook sends any failure that reaches
 * std::terminate through the same records, then ends the process with status 1.
 */
#include "base/log.h"

#include <spdlog/details/os.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cxxabi.h>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace qlog {
namespace {

// spdlog's own level names are lower-case or abbreviated, and Debian's compiled spdlog ignores
// SPDLOG_LEVEL_NAMES, so the names come from a flag of our own.
class LevelName final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        // Every level other than warn, err and critical prints as INFO; set_level keeps debug and
        // trace out in any case.
        const std::string_view name = [&] {
            switch (msg.level) {
                case spdlog::level::warn:
                    return "WARNING";
                case spdlog::level::err:
                    return "ERROR";
                case spdlog::level::critical:
                    return "CRITICAL";
                default:
                    return "INFO";
            }
        }();
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog copies formatters through clone; LevelName has no state, so a fresh one serves.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelName>();
    }
};

std::mutex logger_mutex;
// Read and replaced only under logger_mutex; a caller holds its own shared_ptr, so a logger that
// init or shutdown replaces lives until that caller's write ends.
std::shared_ptr<spdlog::logger> current;

std::shared_ptr<spdlog::logger> make_logger(std::vector<spdlog::sink_ptr> sinks) {
    auto logger = std::make_shared<spdlog::logger>("quelm", sinks.begin(), sinks.end());
    auto formatter = std::make_unique<spdlog::pattern_formatter>(
        spdlog::pattern_time_type::local, std::string(spdlog::details::os::default_eol));
    // '*' is the flag bound to LevelName above, and %e gives milliseconds.
    formatter->add_flag<LevelName>('*').set_pattern("[%Y-%m-%d %H:%M:%S,%e] [%*] %v");
    logger->set_formatter(std::move(formatter));
    logger->set_level(spdlog::level::info);
    // Flushing at info, the lowest level logged, writes each record out at once, so a crash loses
    // none.
    logger->flush_on(spdlog::level::info);
    return logger;
}

std::shared_ptr<spdlog::logger> logger() {
    std::lock_guard lock(logger_mutex);
    if (!current) {
        // No log file yet (or any more): a record, such as the report of a failure before the
        // log exists, goes where the system's own report would.
        current = make_logger({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
    }
    return current;
}

void write(spdlog::level::level_enum level, std::string_view message) {
    logger()->log(level, "{}", message);
}

}  // namespace

void init(const std::filesystem::path& file, bool command_line) {
    auto file_sink =
        std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), !command_line);
    auto logger = command_line
                      ? make_logger({file_sink})
                      : make_logger({file_sink, std::make_shared<spdlog::sinks::stdout_sink_mt>()});
    // The logger is built before the lock is taken, so only the swap happens under it.
    std::lock_guard lock(logger_mutex);
    current = std::move(logger);
}

void shutdown() {
    std::lock_guard lock(logger_mutex);
    current.reset();
}

void info(std::string_view message) {
    write(spdlog::level::info, message);
}
void warning(std::string_view message) {
    write(spdlog::level::warn, message);
}
void error(std::string_view message) {
    write(spdlog::level::err, message);
}
void critical(std::string_view message) {
    write(spdlog::level::critical, message);
}

void error_with_details(std::string_view message, std::string_view details) {
    std::string text(message);
    text += spdlog::details::os::default_eol;
    text += details;
    write(spdlog::level::err, text);
}

std::string describe(const std::exception& failure) {
    const char* mangled = typeid(failure).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    // When demangling fails (a nonzero status or a null result), the raw type name is used
    // instead.
    const std::string kind = status == 0 && demangled ? demangled.get() : mangled;
    return kind + ": " + failure.what();
}

void uncaught(const std::exception& failure) {
    std::string text = "Uncaught exception:";
    text += spdlog::details::os::default_eol;
    text += describe(failure);
    write(spdlog::level::critical, text);
}

void install_uncaught_hook() {
    // A null current_exception means terminate ran with no active exception, so only the heading
    // is logged.
    std::set_terminate([] {
        try {
            if (const auto failure = std::current_exception()) {
                std::rethrow_exception(failure);
            }
            critical("Uncaught exception:");
        } catch (const std::exception& e) {
            uncaught(e);
        } catch (...) {
            std::string text = "Uncaught exception:";
            text += spdlog::details::os::default_eol;
            text += "unknown failure";
            critical(text);
        }
        // _Exit ends the process at once, without running atexit handlers or static destructors.
        std::_Exit(1);
    });
}

}  // namespace qlog
