#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The settings store behind config.ini: ordered defaults (section "DEFAULT") and ordered named
// sections of ordered keys. Keys are held in lower case; lookups fall back to the defaults.
class Settings {
  public:
    // Adds or replaces a default value.
    void set_default(std::string_view key, std::string value);
    // Reads the INI text (already decoded to UTF-8), tolerating damage: a key line before any
    // section and a line of no known form are skipped, a repeated section or key gives the
    // later value. Values are read as settings_value::decode gives them. Returns one
    // description per skipped line, naming its number and text.
    std::vector<std::string> read(std::string_view text);
    // Creates the section when it is missing.
    void add_section(std::string_view name);
    bool has_section(std::string_view name) const;

    // The value in `section`, else in the defaults; empty when neither holds the key.
    std::string get(std::string_view section, std::string_view key) const;
    // Accepts 1/yes/true/on and 0/no/false/off in any case; another value gives `fallback`.
    bool get_bool(std::string_view section, std::string_view key, bool fallback) const;
    // The boolean a value stands for, by the words get_bool accepts; nothing for another text.
    static std::optional<bool> parse_bool(std::string_view value);
    // Writes to `section`, creating it when missing.
    void set(std::string_view section, std::string_view key, std::string value);

    // The file's text with `eol` line ends: defaults first, then each section. Values are
    // written as settings_value::encode gives them, so that reading gives each back unchanged.
    std::string write(std::string_view eol) const;

  private:
    using Keys = std::vector<std::pair<std::string, std::string>>;
    Keys defaults_;
    std::vector<std::pair<std::string, Keys>> sections_;
};
