#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Path text rules for the installation folder, written on text so that the Windows forms
// (drive letters, backslashes, UNC shares) can be checked on every system. `windows` makes
// both "\" and "/" separators; otherwise only "/" is one.
namespace install_path {

// `text` without separators at its end, unless they form its root ("C:\", "/").
std::string strip_trailing_separators(std::string_view text, bool windows);

// The folder that holds `text`; a trailing separator does not count as a level, so the parent
// of "D:\Games\World of Warcraft\_retail_\" is "D:\Games\World of Warcraft". The root is its
// own parent; a bare relative name has the parent ".".
std::string parent_folder_text(std::string_view text, bool windows);

// The running system's rule, for paths that are looked up on its file system.
inline constexpr bool native_windows = std::filesystem::path::preferred_separator == '\\';

// The installation that the registry's InstallPath names: the parent of that folder after it
// has been made absolute and its links resolved (as far as they exist).
std::filesystem::path from_registry_value(std::string_view install_path);

// `folder` made absolute (the empty path is the working folder), without "." parts and without
// a trailing separator: the form the setting WowPath stores.
std::filesystem::path absolute_folder(const std::filesystem::path& folder);

}  // namespace install_path
