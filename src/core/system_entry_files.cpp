// The entries Linux and macOS keep as plain files in the player's home folder.
#include <optional>

#include "base/file_io.h"
#include "core/desktop_entry.h"
#include "core/launch_agent.h"
#include "core/system_entries.h"
#include "core/system_entry.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// The file's bytes; nothing when no file (or link) of that name is there.
std::optional<std::string> read_if_there(const fs::path& file) {
    if (!fs::exists(fs::symlink_status(file))) {
        return std::nullopt;
    }
    return file_io::read(file);
}

void write_file(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    file_io::write_atomically(file, bytes);
}

// An XDG base folder: the variable when it is set to an absolute path, else `fallback` under
// the home folder.
fs::path xdg_folder(const SystemEntryOptions& options, const std::string& variable,
                    const fs::path& fallback) {
    const auto value = options.env ? options.env(variable) : std::nullopt;
    if (value && !value->empty() && platform::path_from_utf8(*value).is_absolute()) {
        return platform::path_from_utf8(*value);
    }
    return options.home / fallback;
}

// A desktop entry of the program, with the icon it shows when `icon_file` is set. The icon's
// name is the program's own, so a picture found there is taken as the program's: it is written
// and removed with the entry.
class DesktopFileEntry : public SystemEntry {
  public:
    DesktopFileEntry(std::string name, fs::path file, std::string arguments,
                     std::string (*fresh)(std::string_view), std::optional<fs::path> icon_file)
        : name_(std::move(name)),
          file_(std::move(file)),
          arguments_(std::move(arguments)),
          fresh_(fresh),
          icon_file_(std::move(icon_file)) {}

    std::string name() const override { return name_; }
    std::string place() const override { return platform::path_to_utf8(file_); }

    State state(const fs::path& executable, std::string_view icon) const override {
        const auto content = read_if_there(file_);
        if (!content) {
            return State::absent;
        }
        if (!desktop_entry::is_ours(*content)) {
            return State::foreign;
        }
        if (desktop_entry::exec_of(*content) != desktop_entry::exec_value(executable, arguments_) ||
            (icon_file_ && read_if_there(*icon_file_) != icon)) {
            return State::stale;
        }
        return State::current;
    }

    void write(const fs::path& executable, std::string_view icon) override {
        const auto exec = desktop_entry::exec_value(executable, arguments_);
        const auto content = read_if_there(file_);
        std::string text = fresh_(exec);
        if (content && desktop_entry::is_ours(*content)) {
            text = desktop_entry::with_exec(*content, exec).value_or(text);
        }
        // The icon first, so that the menu never shows the entry without it; the entry's folder
        // before that, so that a folder that cannot be made leaves no icon behind.
        fs::create_directories(file_.parent_path());
        const auto old_icon = icon_file_ ? read_if_there(*icon_file_) : std::nullopt;
        if (icon_file_ && old_icon != icon) {
            write_file(*icon_file_, icon);
        }
        try {
            if (content != text) {
                write_file(file_, text);
            }
        } catch (...) {
            if (icon_file_ && !old_icon) {
                std::error_code ignored;
                fs::remove(*icon_file_, ignored);
            }
            throw;
        }
    }

    void remove() override {
        fs::remove(file_);
        if (icon_file_) {
            fs::remove(*icon_file_);
        }
    }

  private:
    std::string name_;
    fs::path file_;
    std::string arguments_;
    std::string (*fresh_)(std::string_view);
    std::optional<fs::path> icon_file_;
};

class LaunchAgentEntry : public SystemEntry {
  public:
    explicit LaunchAgentEntry(fs::path file) : file_(std::move(file)) {}

    std::string name() const override {
        return "the entry that starts Quelm Client with the system";
    }
    std::string place() const override { return platform::path_to_utf8(file_); }

    State state(const fs::path& executable, std::string_view) const override {
        const auto content = read_if_there(file_);
        if (!content) {
            return State::absent;
        }
        const auto program = launch_agent::program_of(*content);
        if (!program) {
            return State::foreign;
        }
        return *program == executable ? State::current : State::stale;
    }

    void write(const fs::path& executable, std::string_view) override {
        write_file(file_, launch_agent::plist(executable));
    }

    void remove() override { fs::remove(file_); }

  private:
    fs::path file_;
};

}  // namespace

std::unique_ptr<SystemEntry> linux_start_entry(const SystemEntryOptions& options) {
    return std::make_unique<DesktopFileEntry>(
        "the entry that starts Quelm Client with the system",
        xdg_folder(options, "XDG_CONFIG_HOME", ".config") / "autostart" / "quelm-client.desktop",
        "--minimized", desktop_entry::autostart_file, std::nullopt);
}

std::unique_ptr<SystemEntry> linux_menu_entry(const SystemEntryOptions& options) {
    const auto data = xdg_folder(options, "XDG_DATA_HOME", fs::path(".local") / "share");
    return std::make_unique<DesktopFileEntry>(
        "the applications menu entry of Quelm Client",
        data / "applications" / "quelm-client.desktop", "", desktop_entry::menu_file,
        data / "icons" / "hicolor" / "256x256" / "apps" / "quelm-client.png");
}

std::unique_ptr<SystemEntry> macos_start_entry(const SystemEntryOptions& options) {
    return std::make_unique<LaunchAgentEntry>(options.home / "Library" / "LaunchAgents" /
                                              (std::string(launch_agent::label) + ".plist"));
}
