#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The operating-system facilities the program needs, behind one header. Linux and macOS share
// platform_posix.cpp; Windows has platform_windows.cpp. Choices that depend on the system's
// name take it as an argument, so their Windows and macOS branches run in tests on Linux.
namespace platform {

namespace fs = std::filesystem;

// "Windows", "Darwin" or "Linux".
std::string os_name();

// The environment variable `name`, or nothing when it is not set (an empty value is set).
std::optional<std::string> env(const char* name);

// The per-user configuration folder of the application QuelmClient by Quelm, for `os`:
// Linux $XDG_CONFIG_HOME/QuelmClient (else ~/.config/QuelmClient), macOS
// ~/Library/Application Support/QuelmClient, Windows %LOCALAPPDATA%\Quelm\QuelmClient.
fs::path config_dir(const std::string& os);

// The current user's home folder.
fs::path home_dir();

// The absolute path of the running executable.
fs::path executable_path();

// The text value `value` of `key` under HKEY_LOCAL_MACHINE; nothing when the key or the value
// is missing or unreadable, and on every system but Windows.
std::optional<std::string> registry_read_local_machine(const std::string& key,
                                                       const std::string& value);

// Whether the current user may create files in `folder`.
bool can_write(const fs::path& folder);

// Whether `path` itself leads elsewhere: a symbolic link, or on Windows also a junction or
// another name-surrogate reparse point. Never follows it. (std::filesystem of mingw-w64 sees no
// link on Windows: its symlink_status follows them all.)
bool is_link(const fs::path& path);

// Where a file written at `path` lands: `path` itself, or, when it is a symbolic link (or a chain
// of them), the file the last link names, which may not exist yet. Throws std::system_error when
// the links cannot be followed (a loop, an unreadable link).
fs::path link_destination(const fs::path& path);

// What tells one file or folder from every other while it exists: its volume and its number
// there. Names that lead to the same file, through links or not, share it.
struct FileIdentity {
    std::uint64_t volume = 0;
    // Only ReFS numbers files beyond 64 bits.
    std::uint64_t file_high = 0;
    std::uint64_t file_low = 0;

    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of what `path` leads to, following links (and junctions); nothing when it
// cannot be reached. (fs::canonical of mingw-w64 resolves no link, so it cannot tell.)
std::optional<FileIdentity> file_identity(const fs::path& path);

// The creation time on Windows, the time of the last status change elsewhere.
std::optional<std::chrono::system_clock::time_point> creation_time(const fs::path& file);

// Starts a program from an argument list (never through a shell), with the current environment.
// Waits for it when `wait` is true. Returns false when it could not be started.
bool start_process(const std::vector<std::string>& arguments, bool wait);

// How a program started by start_watched has ended: nothing while it runs, else its exit status,
// or -1 when something else ended it (a signal).
using ProgramEnd = std::function<std::optional<int>()>;

// Starts a program from an argument list (never through a shell), with the current environment,
// and returns at once. An empty ProgramEnd when it could not be started.
ProgramEnd start_watched(const std::vector<std::string>& arguments);

// How a program run by run_for_at_most ended.
struct LimitedRun {
    enum class End {
        not_started,  // it could not be started
        exited,       // it ended by itself: `status` holds how
        overran,      // it still ran when its time was up, and was ended
    };
    End end = End::not_started;
    // exited: the exit status, or -1 when something else ended it (a signal).
    int status = 0;
};

// Runs a program from an argument list (never through a shell), with the current environment,
// its standard output written to the file `output` (created or emptied). Ends it when it still
// runs after `limit`, and returns once it has ended either way.
LimitedRun run_for_at_most(const std::vector<std::string>& arguments, const fs::path& output,
                           std::chrono::milliseconds limit);

// Sets (or, with nothing, removes) the environment variable `name` of this process, which the
// programs it starts inherit.
void set_env(const char* name, const std::optional<std::string>& value);

// Renames `from` to `to`, replacing the file at `to` in one step.
void replace_file(const fs::path& from, const fs::path& to);

// Runs a program from an argument list and waits for its end. Returns its exit status; nothing
// when it could not be started or did not exit normally.
std::optional<int> run_program(const std::vector<std::string>& arguments);

// Renames the file or folder `from` to `to`, a name that is free, on the same volume; on Windows
// the rename is on the disk when it returns. Throws std::filesystem::filesystem_error with the
// system's own error code.
void move_file(const fs::path& from, const fs::path& to);

// Whether a failed move_file failed because another program holds the file (on Windows a file
// open without delete sharing, as virus scanners and indexers hold files for a moment); it may
// succeed once that program lets go.
bool is_held_error(const std::error_code& error);

// Asks the system to write what it holds of the file or folder `path` to the disk, so that a
// rename made after it never leaves a name for data that a power loss would lose. Folders need
// it only outside Windows, where it does nothing for them. Throws std::system_error.
void sync_to_disk(const fs::path& path);

// Ends this process at once, as a kill from outside would: no handler, destructor or buffer
// runs.
[[noreturn]] void end_process_at_once();

// This process's id, and whether a process of that id runs (one of another user counts).
long process_id();
bool process_running(long pid);

// Decodes text in the system's default single-byte or multi-byte code page into UTF-8 (the
// ANSI code page on Windows; elsewhere Latin-1, the usual fallback for non-UTF-8 files).
std::string system_text_to_utf8(std::string_view bytes);

// A path from UTF-8 text, and back, on every system (std::filesystem does not read UTF-8 on
// Windows).
fs::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const fs::path& path);

// The program's arguments after its name, as UTF-8 (read from the wide command line on Windows,
// whose narrow argv is in the ANSI code page).
std::vector<std::string> program_arguments(int argc, char** argv);

// Sends standard output and standard error of a program without a console of its own (a Windows
// program) to the console it was started from, unless they already lead somewhere (a pipe, a
// file); a no-op elsewhere.
void attach_parent_console();

// Declares the process per-monitor DPI aware (Windows); a no-op elsewhere.
void declare_dpi_awareness();

// Makes a write to a pipe or socket whose reader has gone fail with an error instead of ending
// the process (SIGPIPE on Linux and macOS; Windows has no such signal). Programs that
// start_process and run_program start get the system's default back.
void ignore_broken_pipe();

}  // namespace platform
