#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The places where Windows keeps what a user has chosen to start with the system or to find in
// the Start menu: the current user's registry (HKEY_CURRENT_USER) and shell links. Other systems
// keep theirs in plain files, which the core writes itself; there the reads find nothing and the
// writes throw std::runtime_error.
namespace platform {

// The text value `value` of `key` under HKEY_CURRENT_USER; nothing when the key or the value is
// missing, unreadable or not text.
std::optional<std::string> registry_read_current_user(const std::string& key,
                                                      const std::string& value);

// The bytes of the binary value (REG_BINARY) `value` of `key` under HKEY_CURRENT_USER; nothing
// when the key or the value is missing, unreadable or of another type.
std::optional<std::string> registry_read_bytes_current_user(const std::string& key,
                                                            const std::string& value);

// Sets the text value (REG_SZ) `value` of `key` under HKEY_CURRENT_USER to `data`, creating the
// key when needed. Throws std::system_error.
void registry_write_current_user(const std::string& key, const std::string& value,
                                 const std::string& data);

// Removes the value `value` of `key` under HKEY_CURRENT_USER; a missing one is no failure.
// Throws std::system_error.
void registry_remove_current_user(const std::string& key, const std::string& value);

// The current user's Start menu Programs folder (FOLDERID_Programs).
std::filesystem::path start_menu_programs();

// What a shell link (.lnk) starts and how it shows.
struct ShellLink {
    std::filesystem::path target;
    std::filesystem::path working_folder;
    std::filesystem::path icon_file;
    int icon_index = 0;
    std::string description;

    bool operator==(const ShellLink&) const = default;
};

// Writes the shell link `file` through the shell's own link interface, replacing one that is
// there in one step. Throws std::system_error.
void write_shell_link(const std::filesystem::path& file, const ShellLink& link);

// The shell link `file`; nothing when it is missing or no link the shell can read.
std::optional<ShellLink> read_shell_link(const std::filesystem::path& file);

}  // namespace platform
