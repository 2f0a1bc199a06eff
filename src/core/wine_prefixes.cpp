/*
 * Finds a World of Warcraft installation inside Wine prefixes. prefixes() gathers prefix folders
 * from the environment and from the folders of known launchers, drops whatever is not a folder,
 * and keeps each real folder once. candidates_in() turns one prefix into the folders to try: first
 * the one that InstallPath in its system.reg names, then two fixed Program Files paths.
 * find_installation() walks both lists in order and stops at the first candidate the caller's test
 * accepts. Registry and Lutris files are read through read_into(), which caps their size; one
 * buffer serves every prefix of a search, and anything unreadable is passed over.
 */
#include "core/wine_prefixes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <set>
#include <system_error>

#include "core/install_path.h"
#include "core/system_reg.h"
#include "platform/platform.h"

namespace wine_prefixes {
namespace {

// Relative to the hive, with single backslashes between its parts, as system_reg::read_string
// compares it.
constexpr std::string_view game_key =
    "Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft";
// A registry file is a few megabytes; anything far larger is not one worth reading.
constexpr std::uintmax_t largest_registry_file = std::uintmax_t{64} << 20;

// An unset variable and one set to an empty string both give nothing, so Places never holds an
// empty path.
std::optional<fs::path> path_variable(const char* name) {
    const auto value = platform::env(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return platform::path_from_utf8(*value);
}

// The folders directly inside `folder` (links to folders included), sorted by name.
std::vector<fs::path> subfolders(const fs::path& folder) {
    std::vector<fs::path> result;
    std::error_code error;
    // An error opening the folder or moving to the next entry ends the listing with the folders
    // found so far. An entry whose type cannot be read is left out, since is_directory then
    // reports false.
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code status_error;
        if (it->is_directory(status_error)) {
            result.push_back(it->path());
        }
    }
    // Sorting makes the order of prefixes, and so which installation is found first, independent
    // of the order in which the file system lists entries.
    std::sort(result.begin(), result.end());
    return result;
}

// Reads `file` whole into `buffer`, whose storage is kept from one prefix to the next (a
// system.reg is a few megabytes). False when it cannot be read or is too large to be one.
bool read_into(const fs::path& file, std::string& buffer) {
    std::error_code error;
    // A FIFO or a device would block or never end: only regular files are opened.
    if (!fs::is_regular_file(file, error)) {
        return false;
    }
    // A failed size query, or a size above the 64 MiB cap, fails before any memory is taken for
    // the file.
    const auto size = fs::file_size(file, error);
    if (error || size > largest_registry_file) {
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    // One byte more than the size, so that a file that grew meanwhile is read to its end too.
    buffer.resize(static_cast<std::size_t>(size) + 1);
    std::size_t filled = 0;
    // Each pass asks for the rest of the buffer, and eof is set only when the stream ran out
    // before filling it. Example: a 100-byte file gets a 101-byte buffer, and the first read
    // returns 100 bytes and hits eof. Had the file grown to 150 bytes, the first read fills all
    // 101 bytes without eof, the buffer doubles to 202, and the second read adds 49 and hits eof.
    while (true) {
        in.read(buffer.data() + filled, static_cast<std::streamsize>(buffer.size() - filled));
        filled += static_cast<std::size_t>(in.gcount());
        if (in.bad()) {
            return false;
        }
        if (in.eof()) {
            break;
        }
        // A file that keeps growing past the cap is given up before the buffer doubles again.
        if (buffer.size() > largest_registry_file) {
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    // Shrinking to what was read drops the spare byte.
    buffer.resize(filled);
    return true;
}

std::optional<std::string> read_small_text_file(const fs::path& file) {
    std::string text;
    if (!read_into(file, text)) {
        return std::nullopt;
    }
    return text;
}

// Carriage returns at the end go too, so a line from a file with Windows line endings compares as
// if it had none.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// One YAML scalar written on a single line.
std::string yaml_scalar(std::string_view text) {
    text = trimmed(text);
    std::string result;
    // Single-quoted: two quotes stand for one and a lone quote ends the scalar, so 'it''s' gives
    // it's. An unclosed quote takes the rest of the line.
    if (!text.empty() && text.front() == '\'') {
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i] == '\'') {
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    result += '\'';
                    ++i;
                    continue;
                }
                break;
            }
            result += text[i];
        }
        return result;
    }
    if (!text.empty() && text.front() == '"') {
        // Double-quoted: a backslash is dropped and the character after it kept as written, and
        // the first unescaped quote ends the scalar.
        for (std::size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                ++i;
            }
            result += text[i];
        }
        return result;
    }
    // A plain scalar ends where a comment begins.
    if (const auto comment = text.find(" #"); comment != std::string_view::npos) {
        text = trimmed(text.substr(0, comment));
    }
    return std::string(text);
}

// Lutris may be native or a Flatpak and may keep system.yml in its config or its data folder. Each
// of the four files that can be read and names a game_path adds one folder, so the same folder can
// appear twice; prefixes() makes the resulting prefixes unique.
std::vector<fs::path> lutris_game_folders(const fs::path& home) {
    const auto flatpak = home / ".var" / "app" / "net.lutris.Lutris";
    const std::array<fs::path, 4> settings = {
        home / ".config" / "lutris" / "system.yml",
        home / ".local" / "share" / "lutris" / "system.yml",
        flatpak / "config" / "lutris" / "system.yml",
        flatpak / "data" / "lutris" / "system.yml",
    };
    std::vector<fs::path> result;
    for (const auto& file : settings) {
        const auto text = read_small_text_file(file);
        if (!text) {
            continue;
        }
        if (const auto game_path = lutris_game_path(*text)) {
            auto folder = platform::path_from_utf8(*game_path);
            // A leading ~/ is expanded against HOME; any other path is taken as written.
            if (game_path->starts_with("~/")) {
                folder = home / platform::path_from_utf8(game_path->substr(2));
            }
            result.push_back(std::move(folder));
        }
    }
    return result;
}

void append_all(std::vector<fs::path>& to, const std::vector<fs::path>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Every folder in compatdata is listed with pfx appended, whether or not pfx exists; prefixes()
// drops the ones that are not folders.
void append_proton_prefixes(std::vector<fs::path>& to, const fs::path& steam) {
    for (const auto& game : subfolders(steam / "steamapps" / "compatdata")) {
        to.push_back(game / "pfx");
    }
}

// `buffer` holds this prefix's system.reg afterwards and is overwritten by the next call. The two
// fixed folders are always added, even when system.reg is missing or has no InstallPath, so a
// prefix gives two or three candidates.
std::vector<fs::path> candidates_in(const fs::path& prefix, std::string& buffer) {
    std::vector<fs::path> result;
    if (read_into(prefix / "system.reg", buffer)) {
        if (const auto value = system_reg::read_string(buffer, game_key, "InstallPath")) {
            // An InstallPath without a drive letter gives no candidate from the registry.
            if (const auto folder = map_windows_path(prefix, *value)) {
                result.push_back(
                    install_path::from_registry_value(platform::path_to_utf8(*folder)));
            }
        }
    }
    result.push_back(prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft");
    result.push_back(prefix / "drive_c" / "Program Files" / "World of Warcraft");
    return result;
}

}  // namespace

Places Places::from_environment() {
    return Places{path_variable("WINEPREFIX"), path_variable("HOME")};
}

std::vector<fs::path> prefixes(const Places& places) {
    std::vector<fs::path> listed;
    if (places.wineprefix) {
        listed.push_back(*places.wineprefix);
    }
    if (places.home) {
        const auto& home = *places.home;
        listed.push_back(home / ".wine");
        append_all(listed, subfolders(home / "Games"));
        for (const auto& games : lutris_game_folders(home)) {
            append_all(listed, subfolders(games));
        }
        append_proton_prefixes(listed, home / ".steam" / "steam");
        append_proton_prefixes(listed, home / ".local" / "share" / "Steam");
        append_all(listed, subfolders(home / ".local" / "share" / "bottles" / "bottles"));
        append_all(listed, subfolders(home / ".var" / "app" / "com.usebottles.bottles" / "data" /
                                      "bottles" / "bottles"));
    }

    std::vector<fs::path> result;
    std::set<fs::path> seen;
    for (auto& prefix : listed) {
        std::error_code error;
        // A listed path that is not a folder, or whose kind cannot be read, is dropped.
        if (!fs::is_directory(prefix, error)) {
            continue;
        }
        // The canonical path identifies the folder, so links and other routes to it count once,
        // and the path first met is kept as written. When canonical fails, the path itself is the
        // key.
        auto identity = fs::canonical(prefix, error);
        if (seen.insert(error ? prefix : identity).second) {
            result.push_back(std::move(prefix));
        }
    }
    return result;
}

// Example with prefix /p: "C:\Program Files (x86)\World of Warcraft\_retail_\" gives
// /p/drive_c/Program Files (x86)/World of Warcraft/_retail_, and "d:/Games" gives
// /p/dosdevices/d:/Games.
std::optional<fs::path> map_windows_path(const fs::path& prefix, std::string_view windows_path) {
    if (windows_path.size() < 2 || windows_path[1] != ':') {
        return std::nullopt;
    }
    char letter = windows_path[0];
    if (letter >= 'A' && letter <= 'Z') {
        letter = static_cast<char>(letter - 'A' + 'a');
    }
    if (letter < 'a' || letter > 'z') {
        return std::nullopt;
    }
    // Drive C maps to drive_c directly. Every other letter goes through its lowercase link in
    // dosdevices.
    auto result =
        letter == 'c' ? prefix / "drive_c" : prefix / "dosdevices" / (std::string(1, letter) + ":");
    std::size_t at = 2;
    // Backslash and slash both separate parts. Empty parts, from a trailing or doubled separator,
    // add nothing, and a bare "C:" stays at drive_c.
    while (at < windows_path.size()) {
        const auto end = windows_path.find_first_of("\\/", at);
        const auto part = windows_path.substr(at, end == std::string_view::npos ? end : end - at);
        if (!part.empty()) {
            result /= platform::path_from_utf8(part);
        }
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    return result;
}

// A fresh buffer for each call, whereas find_installation shares one buffer across all prefixes.
std::vector<fs::path> installation_candidates(const fs::path& prefix) {
    std::string buffer;
    return candidates_in(prefix, buffer);
}

std::optional<fs::path> find_installation(
    const Places& places, const std::function<bool(const fs::path&)>& holds_launcher) {
    std::string buffer;
    // Prefixes are tried in the order prefixes() gives, and each prefix's candidates in their
    // order. The first accepted candidate ends the search, so later prefixes are never read.
    for (const auto& prefix : prefixes(places)) {
        for (const auto& candidate : candidates_in(prefix, buffer)) {
            if (holds_launcher(candidate)) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

// Reads the text line by line rather than as full YAML. A line at column 0 starts a top-level key
// and resets the state. Only "system:" (alone, or followed by a comment or a tab) turns the search
// on.
std::optional<std::string> lutris_game_path(std::string_view yaml) {
    bool in_system = false;
    std::size_t key_indent = 0;  // 0 until the mapping's first key is met
    std::size_t at = 0;
    while (at < yaml.size()) {
        const auto line_end = yaml.find('\n', at);
        const auto line =
            yaml.substr(at, line_end == std::string_view::npos ? line_end : line_end - at);
        at = line_end == std::string_view::npos ? yaml.size() : line_end + 1;
        const auto content = trimmed(line);
        if (content.empty() || content.front() == '#') {
            continue;
        }
        // `content` is not empty here, so indent is a real position; spaces and tabs count one
        // each.
        const auto indent = line.find_first_not_of(" \t");
        if (indent == 0) {
            in_system = content == "system:" || content.starts_with("system: #") ||
                        content.starts_with("system:\t");
            key_indent = 0;
            continue;
        }
        if (!in_system) {
            continue;
        }
        // Only the keys of the mapping itself count, not those of a mapping nested in it.
        if (key_indent == 0) {
            // The first indented line under system fixes the key indent, and deeper lines belong
            // to nested mappings. Example: for "system:", "  prefs:", "    game_path: a", "
            // game_path: b", the indent is 2, the line with a is skipped and b is returned.
            key_indent = indent;
        }
        if (indent != key_indent || !content.starts_with("game_path:")) {
            continue;
        }
        // The first matching key decides: an empty value returns nothing, even if a later line
        // would name one.
        auto value = yaml_scalar(content.substr(std::string_view("game_path:").size()));
        if (value.empty()) {
            return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

}  // namespace wine_prefixes
