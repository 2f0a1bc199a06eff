#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A failure to write or remove a system entry; what() is a sentence to show the player.
class SystemEntryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where the system entries go; production values by default, tests set their own (another
// system's name, a temporary home folder, their own XDG variables).
struct SystemEntryOptions {
    std::string os;              // "Windows", "Darwin", "Linux" (CoreOptions::os)
    std::filesystem::path home;  // the user's home folder
    std::function<std::optional<std::string>(const std::string&)> env;  // XDG_* lookups
    static SystemEntryOptions production();
};

// The entries by which the system starts the program when the player logs in, and lists it in
// its applications menu: on Linux desktop entries in the XDG autostart and applications folders
// (with the icon), on macOS a LaunchAgent, on Windows the current user's Run value and a Start
// menu shortcut.
//
// The entries on the disk or in the registry are the truth of both switches: the system's own
// tools (a desktop's start-up settings, Task Manager) may remove them, and the program does not
// put back what the player took away there. repair() only keeps an entry that is there naming
// the executable where it is now. An entry of the same name that the program did not write is
// never changed or removed: switching on fails with a message naming it.
class SystemEntries {
  public:
    explicit SystemEntries(SystemEntryOptions options);

    // Whether an entry of ours that starts the program with the system is there.
    bool starts_with_system() const;
    // Writes (or brings up to date) or removes that entry. Throws SystemEntryError.
    void set_start_with_system(bool on, const std::filesystem::path& executable);

    // Whether this system has an applications menu the program can add itself to (macOS lists
    // the programs of the Applications folder by itself).
    bool has_applications_menu() const;
    // Whether an entry of ours in the applications menu is there.
    bool in_applications_menu() const;
    // Writes (or brings up to date) or removes that entry; `icon_png` is the icon a Linux
    // entry shows. Throws SystemEntryError.
    void set_in_applications_menu(bool on, const std::filesystem::path& executable,
                                  std::string_view icon_png);

    // Rewrites an entry of ours that names another executable (or, on Linux, whose icon is
    // missing or another); true when it did. Writes nothing where no entry of ours is. Throws
    // SystemEntryError.
    bool repair(const std::filesystem::path& executable, std::string_view icon_png);

  private:
    SystemEntryOptions options_;
};
