/*
 * Implements the platform interface for Linux and macOS with POSIX calls and std::filesystem, with
 * #if branches only where the two systems differ. Paths pass to and from UTF-8 through
 * std::u8string. Every program launcher goes through the private spawn helper, which gives the
 * child SIGPIPE's default back, so ignore_broken_pipe may be called before any of them.
 * start_process, start_watched, run_for_at_most and run_program differ only in how they wait on
 * the child with waitpid.
 */
#include "platform/platform.h"
#include "platform/platform_detail.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

// POSIX leaves programs to declare environ themselves; spawn passes it so children inherit the
// current environment, including what set_env has changed.
extern char** environ;

namespace platform {

namespace detail {

// An unset or empty HOME falls back to the root folder, so callers always get a path; e.g. HOME=""
// gives / and config_dir then builds /.config/... from it.
fs::path home_dir() {
    const auto home = env("HOME");
    return home && !home->empty() ? path_from_utf8(*home) : fs::path("/");
}

// Unlike home_dir, only an unset variable falls back to ~/AppData/Local; an empty LOCALAPPDATA
// gives an empty path.
fs::path local_app_data() {
    const auto local = env("LOCALAPPDATA");
    return local ? path_from_utf8(*local) : home_dir() / "AppData" / "Local";
}

}  // namespace detail

std::string os_name() {
#if defined(__APPLE__)
    return "Darwin";
#else
    return "Linux";
#endif
}

// The pointer getenv returns is copied at once, so a later set_env cannot change a value already
// returned.
std::optional<std::string> env(const char* name) {
    if (const char* value = std::getenv(name)) {
        return std::string(value);
    }
    return std::nullopt;
}

// Going through std::u8string picks the char8_t constructor of fs::path, which reads the text as
// UTF-8 rather than in the locale's encoding.
fs::path path_from_utf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// The inverse of path_from_utf8: u8string yields char8_t units, copied one by one into a plain
// std::string.
std::string path_to_utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// On Linux, /proc/self/exe is a link the kernel keeps to the running binary, so reading it gives
// an absolute path without searching PATH.
fs::path executable_path() {
#if defined(__APPLE__)
    return fs::canonical(fs::path(getprogname()));
#else
    return fs::read_symlink("/proc/self/exe");
#endif
}

// There is no registry outside Windows: always nothing, whatever the key.
std::optional<std::string> registry_read_local_machine(const std::string&, const std::string&) {
    return std::nullopt;
}

// access with W_OK checks permission against the real user id; any failure, including a missing
// folder, counts as not writable.
bool can_write(const fs::path& folder) {
    return ::access(folder.c_str(), W_OK) == 0;
}

// symlink_status does not follow the last component; an error such as a missing path gives a
// status that is not a link, so false.
bool is_link(const fs::path& path) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

// Follows one link per round, resolving a relative target against the link's own folder: /a/cfg
// naming ../b/cfg becomes /a/../b/cfg, left unnormalized. A path that is not a link, including one
// that does not exist yet, ends the walk.
fs::path link_destination(const fs::path& path) {
    // As many links as the system itself follows in one path (Linux and macOS allow 40 and 32).
    constexpr int most_links = 32;
    fs::path current = path;
    // Up to 33 rounds: a chain of 32 links is followed and the 33rd round returns the final name;
    // a 33rd link leaves the loop and throws ELOOP.
    for (int link = 0; link <= most_links; ++link) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error))) {
            return current;
        }
        const auto target = fs::read_symlink(current, error);
        if (error) {
            // The message names the link that failed, not the starting path, so the broken step of
            // the chain shows.
            throw std::system_error(error, "cannot follow the link " + path_to_utf8(current));
        }
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    throw std::system_error(ELOOP, std::generic_category(),
                            "cannot follow the link " + path_to_utf8(path));
}

// stat follows links, so every name of one file gives the same device and inode; file_high stays 0
// here.
std::optional<FileIdentity> file_identity(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), 0,
                        static_cast<std::uint64_t>(info.st_ino)};
}

// POSIX stat keeps no creation time: the status-change time stands in, and it also moves on a
// write, chmod, chown or rename.
std::optional<std::chrono::system_clock::time_point> creation_time(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
#if defined(__APPLE__)
    // macOS names the timespec field st_ctimespec, Linux st_ctim.
    const auto& changed = info.st_ctimespec;
#else
    const auto& changed = info.st_ctim;
#endif
    // tv_sec 10 and tv_nsec 250000000 give 10.25 s after the epoch; the cast drops any part finer
    // than the clock's tick.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(changed.tv_sec) + std::chrono::nanoseconds(changed.tv_nsec)));
}

namespace {

// `output`, when given, receives the program's standard output.
std::optional<pid_t> spawn(const std::vector<std::string>& arguments,
                           const fs::path* output = nullptr) {
    // An empty list has no program name for posix_spawnp to look up.
    if (arguments.empty()) {
        return std::nullopt;
    }
    // posix_spawnp takes a null-terminated array of char*; the strings are only read, and the
    // vector outlives the call.
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // An ignored signal stays ignored across exec: the program gets SIGPIPE's default back.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // Only SIGPIPE is listed, so other signals keep the dispositions exec leaves them.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // The file is opened in the child before exec, leaving the parent's stdout untouched; O_TRUNC
    // empties an old file and 0600 keeps a new one private to the user.
    if (output) {
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output->c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = 0;
    // posix_spawnp searches PATH when argv[0] has no slash, and returns the error number itself
    // rather than -1 with errno.
    const int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        return std::nullopt;
    }
    return pid;
}

}  // namespace

// Waiting goes through run_program, so a program that a signal ends reports false, while any exit
// status, even nonzero, reports true.
bool start_process(const std::vector<std::string>& arguments, bool wait) {
    if (wait) {
        return run_program(arguments).has_value();
    }
    return spawn(arguments).has_value();
}

ProgramEnd start_watched(const std::vector<std::string>& arguments) {
    const auto pid = spawn(arguments);
    if (!pid) {
        return {};
    }
    // The status sits in a shared_ptr so every copy of the returned function shares it: once one
    // copy has reaped the child, later calls return the stored status instead of asking waitpid
    // about a pid already reaped.
    auto status = std::make_shared<std::optional<int>>();
    return [pid = *pid, status] {
        int raw = 0;
        // With WNOHANG, waitpid returns 0 while the child runs and -1 on an error; both leave the
        // status empty.
        if (!*status && ::waitpid(pid, &raw, WNOHANG) > 0) {
            *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        }
        return *status;
    };
}

// Polls every 10 ms because waitpid has no timeout; the deadline uses steady_clock so a change of
// the wall clock cannot move it.
LimitedRun run_for_at_most(const std::vector<std::string>& arguments, const fs::path& output,
                           std::chrono::milliseconds limit) {
    const auto pid = spawn(arguments, &output);
    if (!pid) {
        return {};
    }
    const auto give_up = std::chrono::steady_clock::now() + limit;
    // Taken as a normal exit until the deadline passes.
    LimitedRun run{LimitedRun::End::exited, 0};
    int raw = 0;
    for (;;) {
        const pid_t ended = ::waitpid(*pid, &raw, WNOHANG);
        if (ended > 0) {
            break;
        }
        // EINTR means only that a signal interrupted the call; the loop asks again.
        if (ended < 0 && errno != EINTR) {
            // How it ended is unknown: never taken for a success.
            return {LimitedRun::End::exited, -1};
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            ::kill(*pid, SIGKILL);
            while (::waitpid(*pid, &raw, 0) < 0 && errno == EINTR) {
            }
            run.end = LimitedRun::End::overran;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After the kill the raw status is usually the signal, giving -1; a normal exit gives its
    // code, e.g. 3 for exit(3).
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

void set_env(const char* name, const std::optional<std::string>& value) {
    // The last argument 1 overwrites a value already set; programs started afterwards see it
    // through environ.
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

void replace_file(const fs::path& from, const fs::path& to) {
    fs::rename(from, to);
}

// Retries waitpid after EINTR; any other error, or an end by a signal, gives nothing, while a
// nonzero exit status is still returned.
std::optional<int> run_program(const std::vector<std::string>& arguments) {
    const auto pid = spawn(arguments);
    if (!pid) {
        return std::nullopt;
    }
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    if (!WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

// is_held_error compares with std::errc, which matches the errno codes fs::rename reports.
void move_file(const fs::path& from, const fs::path& to) {
    fs::rename(from, to);
}

// EBUSY and ETXTBSY are the POSIX errors for a file or device another program holds.
bool is_held_error(const std::error_code& error) {
    return error == std::errc::device_or_resource_busy || error == std::errc::text_file_busy;
}

void sync_to_disk(const fs::path& path) {
    // Opening read-only works for folders too, so a folder's entries, such as a rename in it, can
    // be flushed.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot open " + path_to_utf8(path));
    }
    const int result = ::fsync(descriptor);
    // errno is saved before close, which may change it.
    const int error = errno;
    ::close(descriptor);
    if (result != 0) {
        throw std::system_error(error, std::generic_category(),
                                "cannot write " + path_to_utf8(path) + " to the disk");
    }
}

// SIGKILL ends the process without running any handler; abort only keeps [[noreturn]] true should
// raise return.
void end_process_at_once() {
    ::raise(SIGKILL);
    std::abort();
}

long process_id() {
    return static_cast<long>(::getpid());
}

bool process_running(long pid) {
    // Signal 0 only checks the pid: success, or EPERM for another user's process, means it runs. A
    // pid of 0 or below would address process groups, so it is refused first.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::string system_text_to_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    // Latin-1 maps each byte to the code point of the same value, so a byte of 0x80 or more
    // becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
    for (const unsigned char byte : bytes) {
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    // argv[0], the program's own name, is dropped; the remaining arguments are copied unchanged.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

void attach_parent_console() {}

void declare_dpi_awareness() {}

void ignore_broken_pipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
