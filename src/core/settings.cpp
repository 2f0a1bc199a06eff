/*
 * Implements the INI store: a damage-tolerant reader, lookups that fall back to the defaults, and
 * a writer. The defaults and each section are vectors of name/value pairs in insertion order,
 * searched linearly by find_key, so the order of keys and sections survives a read and write. Key
 * names are lower-cased on every store and lookup, while section names are compared as written.
 * Values go through settings_value::decode when read and settings_value::encode when written.
 */
#include "core/settings.h"

#include <algorithm>
#include <cstddef>

#include "core/settings_value.h"

namespace {

constexpr std::string_view default_section = "DEFAULT";
constexpr std::string_view blanks = " \t\f\v";

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](char c) {
        // Only ASCII A–Z is changed; every other byte, including UTF-8 sequences, stays as it is,
        // so the result does not depend on the locale.
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return result;
}

std::string_view trim(std::string_view text) {
    const auto begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos) {
        return {};
    }
    // find_last_not_of cannot give npos here, because begin already found a non-blank. For
    // example, "  a = 1 \t" gives "a = 1".
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

template <typename Keys>
auto find_key(Keys& keys, std::string_view key) {
    return std::find_if(keys.begin(), keys.end(),
                        [&](const auto& entry) { return entry.first == key; });
}

void put(std::vector<std::pair<std::string, std::string>>& keys, std::string key,
         std::string value) {
    // A repeated key replaces the value in place and keeps its first position.
    if (const auto it = find_key(keys, key); it != keys.end()) {
        it->second = std::move(value);
    } else {
        keys.emplace_back(std::move(key), std::move(value));
    }
}

// Lines end at LF, CR or CR LF, as text mode reads them on every platform.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // CR LF is consumed as one break, but "a\n\nb" yields an empty line between "a" and "b". A
        // text ending in a break yields no trailing empty line, because the loop stops at the end.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

}  // namespace

void Settings::set_default(std::string_view key, std::string value) {
    put(defaults_, lower(key), std::move(value));
}

std::vector<std::string> Settings::read(std::string_view text) {
    std::vector<std::string> problems;
    const auto skip = [&](std::size_t number, std::string_view why, std::string_view line) {
        problems.push_back("line " + std::to_string(number) + " ignored (" + std::string(why) +
                           "): " + std::string(line));
    };
    Keys* current = nullptr;
    const auto lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto line = trim(lines[i]);
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        // The size > 2 test rejects "[]", which then has no delimiter and is reported as an
        // unknown line. "[x]" names section "x".
        if (line.front() == '[' && line.back() == ']' && line.size() > 2) {
            const auto name = line.substr(1, line.size() - 2);
            // Keys under a "[DEFAULT]" header go into defaults_, the same list that set_default
            // fills.
            if (name == default_section) {
                current = &defaults_;
            } else {
                add_section(name);
                // add_section guarantees that the section exists, so find_if cannot return end. A
                // repeated header resumes the earlier section.
                current = &std::find_if(sections_.begin(), sections_.end(), [&](const auto& s) {
                               return s.first == name;
                           })->second;
            }
            continue;
        }
        // The first '=' or ':' splits the line, so in "a:b=c" the key is "a" and the value is
        // "b=c".
        const auto delimiter = line.find_first_of("=:");
        const auto key = delimiter == std::string_view::npos ? std::string_view()
                                                             : trim(line.substr(0, delimiter));
        // A line with no delimiter, or with nothing before it (such as "=1"), has an empty key.
        if (key.empty()) {
            skip(i + 1, "not a section, a key line or a comment", lines[i]);
            continue;
        }
        // current stays null until the first section header.
        if (current == nullptr) {
            skip(i + 1, "key line before any section", lines[i]);
            continue;
        }
        // Problems carry 1-based line numbers and the untrimmed text.
        put(*current, lower(key), settings_value::decode(trim(line.substr(delimiter + 1))));
    }
    return problems;
}

void Settings::add_section(std::string_view name) {
    // DEFAULT never becomes a named section, and a section already present is not added again.
    if (name != default_section && !has_section(name)) {
        sections_.emplace_back(std::string(name), Keys{});
    }
}

bool Settings::has_section(std::string_view name) const {
    return find_key(sections_, name) != sections_.end();
}

std::string Settings::get(std::string_view section, std::string_view key) const {
    const auto name = lower(key);
    // The section name must match exactly, while the key is matched after lower-casing.
    if (const auto s = find_key(sections_, section); s != sections_.end()) {
        if (const auto it = find_key(s->second, name); it != s->second.end()) {
            return it->second;
        }
    }
    if (const auto it = find_key(defaults_, name); it != defaults_.end()) {
        return it->second;
    }
    return {};
}

std::optional<bool> Settings::parse_bool(std::string_view value) {
    const auto word = lower(value);
    // For example, "YES" gives true, while "2" or "" gives nothing, so get_bool returns its
    // fallback.
    if (word == "1" || word == "yes" || word == "true" || word == "on") {
        return true;
    }
    if (word == "0" || word == "no" || word == "false" || word == "off") {
        return false;
    }
    return std::nullopt;
}

bool Settings::get_bool(std::string_view section, std::string_view key, bool fallback) const {
    return parse_bool(get(section, key)).value_or(fallback);
}

void Settings::set(std::string_view section, std::string_view key, std::string value) {
    // This matches read, which also sends keys under a DEFAULT header into the defaults.
    if (section == default_section) {
        set_default(key, std::move(value));
        return;
    }
    add_section(section);
    put(find_key(sections_, section)->second, lower(key), std::move(value));
}

std::string Settings::write(std::string_view eol) const {
    std::string text;
    const auto write_section = [&](std::string_view name, const Keys& keys) {
        text.append("[").append(name).append("]").append(eol);
        for (const auto& [key, value] : keys) {
            text.append(key).append(" = ").append(settings_value::encode(value)).append(eol);
        }
        text.append(eol);
    };
    // The DEFAULT header is written first even when it holds no keys, and each section is followed
    // by an empty line.
    write_section(default_section, defaults_);
    for (const auto& [name, keys] : sections_) {
        write_section(name, keys);
    }
    return text;
}
