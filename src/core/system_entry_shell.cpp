// The entries Windows keeps in the current user's registry and Start menu.
#include "core/system_entries.h"
#include "core/system_entry.h"
#include "platform/platform.h"
#include "platform/shell_entries.h"

namespace fs = std::filesystem;

namespace {

// The same value name is looked up under approved_key, where Task Manager records whether this Run
// value is switched off.
constexpr const char* run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* run_value = "Quelm Client";
// Where Task Manager records the Run values it has switched off, under the same names: binary
// values whose first byte is odd for a value switched off.
constexpr const char* approved_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// Starts with the quote that closes the path, so a command reads "C:\Q\q.exe" --minimized.
constexpr std::string_view run_arguments = "\" --minimized";
// What tells a Start menu shortcut of the program's from one of the same name made otherwise.
constexpr const char* shortcut_description = "Keeps the Tavro and Quelm addons current";

// A value the program wrote: a quoted path and the argument, nothing else.
bool is_run_command(const std::string& data) {
    // The only quote after the first must be the one that opens the suffix. For "C:\q.exe"
    // --minimized the size is 22, the suffix is 13 long and the quote sits at 9 = 22 − 13. A
    // quoted path followed by other arguments is therefore foreign.
    return data.size() > run_arguments.size() && data.starts_with('"') &&
           data.ends_with(run_arguments) && data.find('"', 1) == data.size() - run_arguments.size();
}

class RunValueEntry : public SystemEntry {
  public:
    std::string name() const override {
        return "the entry that starts Quelm Client with the system";
    }
    std::string place() const override {
        return std::string("the registry value ") + run_value + " under HKEY_CURRENT_USER\\" +
               run_key;
    }

    State state(const fs::path& executable, std::string_view) const override {
        const auto data = platform::registry_read_current_user(run_key, run_value);
        if (!data) {
            return State::absent;
        }
        if (!is_run_command(*data)) {
            return State::foreign;
        }
        // windows_run_command throws SystemEntryError for a path holding a double quote, so state
        // can throw for such an executable.
        return *data == windows_run_command(executable) ? State::current : State::stale;
    }

    // A missing or empty approval value counts as switched on; only an odd first byte means off.
    bool disabled() const override {
        const auto approval = platform::registry_read_bytes_current_user(approved_key, run_value);
        return approval && !approval->empty() && (approval->front() & 1) != 0;
    }

    // The approval record is deleted after the value is written; if it were kept, Task Manager
    // would go on treating the rewritten value as switched off.
    void write(const fs::path& executable, std::string_view) override {
        platform::registry_write_current_user(run_key, run_value, windows_run_command(executable));
        if (disabled()) {
            platform::registry_remove_current_user(approved_key, run_value);
        }
    }

    void remove() override { platform::registry_remove_current_user(run_key, run_value); }
};

class ShortcutEntry : public SystemEntry {
  public:
    std::string name() const override { return "the Start menu shortcut of Quelm Client"; }
    std::string place() const override {
        // If the shortcut's path cannot be obtained or converted, messages name the Start menu in
        // general.
        try {
            return platform::path_to_utf8(file());
        } catch (const std::exception&) {
            return "the Start menu";
        }
    }

    // A file that is there but cannot be read as a shell link, or that has another description, is
    // someone else's and must never be overwritten.
    State state(const fs::path& executable, std::string_view) const override {
        if (!fs::exists(file())) {
            return State::absent;
        }
        const auto link = platform::read_shell_link(file());
        if (!link || link->description != shortcut_description) {
            return State::foreign;
        }
        return *link == shortcut(executable) ? State::current : State::stale;
    }

    void write(const fs::path& executable, std::string_view) override {
        platform::write_shell_link(file(), shortcut(executable));
    }

    void remove() override { fs::remove(file()); }

  private:
    // The target has Windows separators, so paths given with forward slashes still compare equal
    // in state; its folder is the working folder.
    static platform::ShellLink shortcut(const fs::path& executable) {
        const auto target = fs::path(executable).make_preferred();
        return {target, target.parent_path(), target, 0, shortcut_description};
    }

    static fs::path file() { return platform::start_menu_programs() / L"Quelm Client.lnk"; }
};

}  // namespace

// make_preferred makes the command the same whichever separators the caller used, so state's exact
// string comparison holds.
std::string windows_run_command(const fs::path& executable) {
    const std::string path = platform::path_to_utf8(fs::path(executable).make_preferred());
    if (path.find('"') != std::string::npos) {
        throw SystemEntryError("The program's path " + path +
                               " holds a double quote, which Windows cannot start it from.");
    }
    return "\"" + path + std::string(run_arguments);
}

std::unique_ptr<SystemEntry> windows_start_entry() {
    return std::make_unique<RunValueEntry>();
}

std::unique_ptr<SystemEntry> windows_menu_entry() {
    return std::make_unique<ShortcutEntry>();
}
