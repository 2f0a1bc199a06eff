/*
 * Parses the catalogue service's JSON answer into a `Catalogue`. The first two array elements
 * become entries named by `addon_names`, in that order. Each must have a "version" text that
 * parses as a Version, a "url" text and a "directories" array of texts. Every shape error throws
 * `CatalogueError` as "catalogue <where>: <what>", where <where> is "answer" or "entry <name>".
 * `at` and `contains` search the entries linearly by name.
 */
#include "core/catalogue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace {

using nlohmann::json;

// The position of a name is the index of the element it is read from, and the count is the fewest
// elements the answer may hold.
constexpr std::array<const char*, 2> addon_names = {"Tavro", "Quelm"};

// Being noreturn lets the helpers use a found value after the check without a return of their own.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw CatalogueError("catalogue " + where + ": " + what);
}

const json& member(const json& element, const std::string& where, const char* key) {
    const auto found = element.find(key);
    if (found == element.end()) {
        // A missing key gives, for example, "catalogue entry Tavro: has no \"url\"".
        fail(where, std::string("has no \"") + key + "\"");
    }
    return *found;
}

std::string text_member(const json& element, const std::string& where, const char* key) {
    const json& value = member(element, where, key);
    if (!value.is_string()) {
        fail(where, std::string("\"") + key + "\" is not a text");
    }
    return value.get<std::string>();
}

CatalogueEntry parse_entry(const json& element, const std::string& where) {
    if (!element.is_object()) {
        fail(where, "is not an object");
    }
    CatalogueEntry entry;
    const std::string version_text = text_member(element, where, "version");
    const auto version = Version::parse(version_text);
    // Checked after the type check, so a non-text version and an unparsable version give different
    // messages.
    if (!version) {
        fail(where, "\"version\" is not a valid version: \"" + version_text + "\"");
    }
    entry.version = *version;
    entry.download_url = text_member(element, where, "url");
    const json& directories = member(element, where, "directories");
    if (!directories.is_array()) {
        fail(where, "\"directories\" is not an array");
    }
    // An empty array is accepted, which leaves the entry with no directories.
    for (const json& directory : directories) {
        if (!directory.is_string()) {
            fail(where, "\"directories\" holds something other than a text");
        }
        // Names that are not plain folder names are kept: the installation skips them.
        entry.directories.push_back(directory.get<std::string>());
    }
    return entry;
}

}  // namespace

const CatalogueEntry& Catalogue::at(const std::string& name) const {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const auto& entry) { return entry.first == name; });
    if (found == entries.end()) {
        // Throws std::out_of_range rather than `CatalogueError`, because an unknown name is the
        // caller's error, not the answer's.
        throw std::out_of_range("the catalogue holds no addon named \"" + name + "\"");
    }
    return found->second;
}

bool Catalogue::contains(const std::string& name) const {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const auto& entry) { return entry.first == name; });
}

Catalogue parse_catalogue(std::string_view text) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception& error) {
        // Syntax errors, and numbers beyond what a double holds (valid JSON all the same).
        throw CatalogueError(std::string("catalogue cannot be read as JSON: ") + error.what());
    }
    if (!document.is_array()) {
        fail("answer", "is not an array");
    }
    // An answer with one element gives "has 1 element(s), at least 2 expected". Elements beyond
    // the second are never read.
    if (document.size() < addon_names.size()) {
        fail("answer",
             "has " + std::to_string(document.size()) + " element(s), at least 2 expected");
    }
    Catalogue catalogue;
    for (std::size_t i = 0; i < addon_names.size(); ++i) {
        const std::string name = addon_names[i];
        catalogue.entries.emplace_back(name, parse_entry(document[i], "entry " + name));
    }
    return catalogue;
}
