/*
 * Turns untrusted entry names into path components and checks them against per-system limits.
 * entry_path_components splits on the separators is_separator accepts for `os`, drops a leading
 * drive and empty, "." and ".." parts, and on Windows cleans each part with windows_component.
 * entry_name_problem measures that result, while is_plain_name judges one name without splitting
 * it.
 */
#include "archive/entry_name.h"

#include <algorithm>

namespace {

bool is_windows(std::string_view os) {
    return os == "Windows";
}

bool is_separator(char c, std::string_view os) {
    return c == '/' || (c == '\\' && is_windows(os));
}

bool has_drive(std::string_view name) {
    const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return name.size() >= 2 && is_letter(name[0]) && name[1] == ':';
}

std::string windows_component(std::string component) {
    // Each forbidden character becomes "_" one for one, so "a:b?" turns into "a_b_".
    constexpr std::string_view forbidden = ":<>|\"?*";
    std::replace_if(
        component.begin(), component.end(),
        [&](char c) { return forbidden.find(c) != std::string_view::npos; }, '_');
    // Trailing dots are cut after the replacement, so "..." ends up empty and the caller drops it.
    while (!component.empty() && component.back() == '.') {
        component.pop_back();
    }
    return component;
}

}  // namespace

std::vector<std::string> entry_path_components(std::string_view name, std::string_view os) {
    // Only a letter and a colon at the very start count, so "C:x/y" continues as "x/y".
    if (has_drive(name)) {
        name.remove_prefix(2);
    }
    std::vector<std::string> components;
    std::size_t start = 0;
    // The `<=` lets the text after the last separator form a component: "a/b" yields "a", then "b"
    // from start 2, and stops at start 4.
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end], os)) {
            ++end;
        }
        std::string component(name.substr(start, end - start));
        start = end + 1;
        // "." and ".." are dropped before any Windows change, so no component can climb out of the
        // target folder.
        if (component.empty() || component == "." || component == "..") {
            continue;
        }
        if (is_windows(os)) {
            component = windows_component(std::move(component));
            if (component.empty()) {
                continue;
            }
        }
        components.push_back(std::move(component));
    }
    return components;
}

bool is_folder_entry_name(std::string_view name, std::string_view os) {
    return !name.empty() && is_separator(name.back(), os);
}

bool is_plain_name(std::string_view name, std::string_view os) {
    if (name.empty() || name == "." || name == ".." || has_drive(name)) {
        return false;
    }
    // On Windows any colon makes a drive or a stream name out of what follows, and trailing
    // dots and blanks are dropped from a path's last name, so "..." or " " would name the
    // AddOns folder itself.
    if (is_windows(os) &&
        (name.find(':') != std::string_view::npos || name.back() == '.' || name.back() == ' ')) {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [&](char c) { return is_separator(c, os); });
}

std::size_t max_path_length(std::string_view os) {
    if (is_windows(os)) {
        return 259;
    }
    return os == "Darwin" ? 1023 : 4095;
}

std::optional<std::string> entry_name_problem(std::string_view name, std::string_view os) {
    const auto components = entry_path_components(name, os);
    std::size_t length = 0;
    for (const auto& component : components) {
        if (component.size() > max_name_component_bytes) {
            return "has a name component longer than " + std::to_string(max_name_component_bytes) +
                   " bytes";
        }
        // Components are counted as joined by one separator: "a/bb/c" gives 1, then 4, then 6.
        length += component.size() + (length == 0 ? 0 : 1);
    }
    // Only a file's last component needs no folder. With no components is_file is false, so the
    // subtraction below never goes under zero.
    const bool is_file = !components.empty() && !is_folder_entry_name(name, os);
    if (components.size() - (is_file ? 1 : 0) > max_entry_folders) {
        return "lies deeper than " + std::to_string(max_entry_folders) + " folders";
    }
    if (length > max_path_length(os)) {
        return "has a path longer than " + std::to_string(max_path_length(os)) + " bytes";
    }
    return std::nullopt;
}

std::string shown_entry_name(std::string_view name) {
    constexpr std::size_t shown = 100;
    // A cut at 100 bytes plus the three-byte ellipsis gives 103 bytes, so a name no longer than
    // that is shown whole.
    if (name.size() <= shown + 3) {
        return std::string(name);
    }
    std::size_t cut = shown;
    // Back to the start of a character: UTF-8 continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) {
        --cut;
    }
    return std::string(name.substr(0, cut)) + "\xe2\x80\xa6";  // "…"
}
