/*
 * Builds and reads freedesktop desktop entry files as plain text. exec_value quotes a program path
 * for an Exec key, and file assembles a whole entry ending in the marker. each_key walks the lines
 * of the Desktop Entry group, which is_ours, exec_of and with_exec look through.
 */
#include "core/desktop_entry.h"

#include <functional>

#include "base/utf8.h"
#include "core/system_entries.h"
#include "platform/platform.h"

namespace desktop_entry {
namespace {

constexpr std::string_view group = "[Desktop Entry]";

// Strips spaces, tabs and carriage returns at both ends, so lines of a file with CRLF line ends
// compare too; an all-blank line gives empty.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Calls `visit` with each line of the Desktop Entry group that sets `key`: the line's start and
// length in `content`, and its value. Stops when `visit` returns false.
void each_key(std::string_view content, std::string_view key,
              const std::function<bool(std::size_t, std::size_t, std::string_view)>& visit) {
    // Any line starting with "[" switches groups, and only lines under exactly [Desktop Entry]
    // count. Keys are compared trimmed, so "Exec = x" matches Exec with the value "x". The length
    // handed on covers the raw line without its "\n", and a last line without one still counts.
    bool in_group = false;
    for (std::size_t start = 0; start < content.size();) {
        const auto end = std::min(content.find('\n', start), content.size());
        const auto line = content.substr(start, end - start);
        const auto text = trimmed(line);
        if (text.starts_with('[')) {
            in_group = text == group;
        } else if (const auto equals = text.find('='); in_group && equals != text.npos) {
            if (trimmed(text.substr(0, equals)) == key &&
                !visit(start, line.size(), trimmed(text.substr(equals + 1)))) {
                return;
            }
        }
        start = end + 1;
    }
}

std::string file(std::string_view extra, std::string_view exec) {
    // The marker is written as the last line, so is_ours recognises every file made here.
    std::string text(group);
    text += "\nType=Application\nName=Quelm Client\n";
    text += "Comment=Keeps the Tavro and Quelm addons current in every World of Warcraft client\n";
    text += "Exec=" + std::string(exec) + "\nIcon=quelm-client\nTerminal=false\n";
    text += extra;
    text += marker;
    return text + "\n";
}

}  // namespace

std::string exec_value(const std::filesystem::path& executable, std::string_view arguments) {
    const std::string path = platform::path_to_utf8(executable);
    if (!utf8::is_valid(path)) {
        throw SystemEntryError("The program's path " + utf8::with_replacement(path) +
                               " holds characters a desktop entry cannot name: move the program "
                               "to a folder whose name has none.");
    }
    // Example: /opt/a$b with arguments --minimized is first "/opt/a\$b" --minimized, then
    // "/opt/a\\$b" --minimized once the backslash is doubled; a % in the path becomes %%.
    std::string quoted = "\"";
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            throw SystemEntryError("The program's path " + path +
                                   " holds a line break or another control character, which a "
                                   "desktop entry cannot name: move the program to a folder "
                                   "whose name has none.");
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        } else if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    if (!arguments.empty()) {
        quoted += ' ';
        quoted += arguments;
    }
    // The string escapes of the file are undone before the quoting: a backslash there is "\\".
    std::string value;
    for (const char c : quoted) {
        value += c == '\\' ? "\\\\" : std::string(1, c);
    }
    return value;
}

std::string autostart_file(std::string_view exec) {
    return file("", exec);
}

std::string menu_file(std::string_view exec) {
    return file("Categories=Game;\n", exec);
}

bool is_ours(std::string_view content) {
    bool ours = false;
    // Stops at the first value "true"; a "false" before it does not end the search, so any marker
    // line set to true makes the file ours.
    each_key(content, "X-Quelm-Client", [&](std::size_t, std::size_t, std::string_view value) {
        ours = value == "true";
        return !ours;
    });
    return ours;
}

std::optional<std::string> exec_of(std::string_view content) {
    std::optional<std::string> exec;
    // Only the first Exec of the group counts.
    each_key(content, "Exec", [&](std::size_t, std::size_t, std::string_view value) {
        exec = std::string(value);
        return false;
    });
    return exec;
}

std::optional<std::string> with_exec(std::string_view content, std::string_view exec) {
    std::optional<std::string> changed;
    // The whole raw line of the first Exec, leading blanks and any carriage return included,
    // becomes "Exec=" followed by `exec`; the rest of `content` is copied untouched.
    each_key(content, "Exec", [&](std::size_t start, std::size_t length, std::string_view) {
        changed = std::string(content);
        changed->replace(start, length, "Exec=" + std::string(exec));
        return false;
    });
    return changed;
}

}  // namespace desktop_entry
