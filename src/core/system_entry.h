#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct SystemEntryOptions;

// One entry that SystemEntries writes and removes, as each system keeps it.
class SystemEntry {
  public:
    enum class State {
        absent,   // nothing of that name
        foreign,  // something of that name the program did not write
        current,  // ours, naming the executable (and icon) it was asked about
        stale,    // ours, naming another executable, or its icon missing or another
    };

    virtual ~SystemEntry() = default;

    // What the entry is, for messages: "the entry that starts Quelm Client with the system".
    virtual std::string name() const = 0;
    // Where it is, for messages: a file or a registry value.
    virtual std::string place() const = 0;
    // Throws std::exception when it cannot be read.
    virtual State state(const std::filesystem::path& executable, std::string_view icon) const = 0;
    // Whether the system's own tools have switched off an entry of ours without removing it.
    virtual bool disabled() const { return false; }
    // Writes it for `executable`, and switches it on again where it was switched off; the previous
    // one of ours, if any, is replaced in one step.
    virtual void write(const std::filesystem::path& executable, std::string_view icon) = 0;
    // Removes ours.
    virtual void remove() = 0;
};

// The entries of each system. An empty pointer where the system has no such entry.
std::unique_ptr<SystemEntry> start_entry(const SystemEntryOptions& options);
std::unique_ptr<SystemEntry> menu_entry(const SystemEntryOptions& options);

// Each system's own (system_entry_files.cpp, system_entry_shell.cpp).
std::unique_ptr<SystemEntry> linux_start_entry(const SystemEntryOptions& options);
std::unique_ptr<SystemEntry> linux_menu_entry(const SystemEntryOptions& options);
std::unique_ptr<SystemEntry> macos_start_entry(const SystemEntryOptions& options);
std::unique_ptr<SystemEntry> windows_start_entry();
std::unique_ptr<SystemEntry> windows_menu_entry();

// The command of the Run value that starts `executable` minimized: the path quoted, then
// --minimized. Throws SystemEntryError for a path with a double quote (none on Windows).
std::string windows_run_command(const std::filesystem::path& executable);
