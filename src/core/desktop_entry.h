#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The desktop entry files (freedesktop.org) by which Linux desktops start the program at log-in
// and list it in their menus.
namespace desktop_entry {

// The line that marks a file as one the program wrote.
inline constexpr std::string_view marker = "X-Quelm-Client=true";

// The value of an Exec key that runs `executable` followed by `arguments` (words that need no
// quoting): the path quoted as an argument (with `"`, `` ` ``, `$` and `\` escaped, `%` written
// `%%`), then the whole escaped as a string value (`\` doubled). Throws SystemEntryError for a
// path no desktop entry can hold: one with a control character (a line break) or bytes that
// are not UTF-8.
std::string exec_value(const std::filesystem::path& executable, std::string_view arguments);

// A whole file for the autostart folder, and one for the applications menu, that run `exec`.
std::string autostart_file(std::string_view exec);
std::string menu_file(std::string_view exec);

// Whether `content` holds the marker in its Desktop Entry group.
bool is_ours(std::string_view content);
// The value of Exec in the Desktop Entry group, as written; nothing when there is none.
std::optional<std::string> exec_of(std::string_view content);
// `content` with the value of Exec in the Desktop Entry group set to `exec`, every other line
// kept as it is (a desktop may have added its own keys); nothing when it has no Exec.
std::optional<std::string> with_exec(std::string_view content, std::string_view exec);

}  // namespace desktop_entry
