/*
 * Parses, prints and orders dotted release versions. parse strips a leading v, splits off and
 * checks the tag, then reads each dot-separated part with from_chars. The constructor guarantees
 * at least one component, which major relies on. Comparison pads the shorter component list with
 * zeros and looks at the tags only after that.
 */
#include "base/version.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace {

bool is_tag_character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
           c == '-' || c == '+' || c == '_';
}

}  // namespace

Version::Version(std::vector<std::uint64_t> components, std::string tag)
    : components_(std::move(components)), tag_(std::move(tag)) {
    // Keeps components_[0] valid for major(); an explicit empty list becomes version 0.
    if (components_.empty()) {
        components_.push_back(0);
    }
}

std::optional<Version> Version::parse(std::string_view text) {
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) {
        text.remove_prefix(1);
    }
    std::string tag;
    // The first "-" or "+" starts the tag, so "1.0+build-2" has the tag "build-2", and nothing
    // after the cut is read as numbers.
    if (const auto cut = text.find_first_of("-+"); cut != std::string_view::npos) {
        tag = std::string(text.substr(cut + 1));
        text = text.substr(0, cut);
        // A tag comes from the service's answers and ends up in the log: letters, digits and
        // the separators of release tags only, so that it can neither break a log line nor
        // carry markup.
        if (tag.empty() || !std::all_of(tag.begin(), tag.end(), is_tag_character)) {
            return std::nullopt;
        }
    }
    std::vector<std::uint64_t> components;
    while (true) {
        const auto dot = text.find('.');
        const auto part = text.substr(0, dot);
        std::uint64_t value = 0;
        const auto* end = part.data() + part.size();
        const auto [ptr, ec] = std::from_chars(part.data(), end, value);
        // Rejects empty parts ("", "1..2", "1."), values too large for 64 bits and trailing text
        // such as "1a". For example, "v13.74-beta" ends as {13, 74} with the tag "beta".
        if (part.empty() || ec != std::errc{} || ptr != end) {
            return std::nullopt;
        }
        components.push_back(value);
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    return Version(std::move(components), std::move(tag));
}

Version Version::from_string(std::string_view text) {
    if (auto version = parse(text)) {
        return *version;
    }
    throw std::invalid_argument("not a valid version: \"" + std::string(text) + "\"");
}

std::uint64_t Version::major() const {
    return components_[0];
}

std::uint64_t Version::minor() const {
    return components_.size() > 1 ? components_[1] : 0;
}

std::string Version::to_string() const {
    std::string text;
    for (const auto component : components_) {
        if (!text.empty()) {
            text += '.';
        }
        text += std::to_string(component);
    }
    // The tag is always written after "-", so a version parsed from "1.0+x" prints as "1.0-x".
    return tag_.empty() ? text : text + "-" + tag_;
}

std::string Version::display() const {
    std::string text = "v";
    text += std::to_string(major());
    // A minor of 5 gives "v13.05". Components past the minor and the tag are not shown.
    text += minor() < 10 ? ".0" : ".";
    text += std::to_string(minor());
    return text;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    const auto size = std::max(a.components_.size(), b.components_.size());
    for (std::size_t i = 0; i < size; ++i) {
        // Absent components read as 0, so 1.0 and 1.0.0 tie here, and 13.74 beats 13.8 because 74
        // > 8.
        const auto x = i < a.components_.size() ? a.components_[i] : 0;
        const auto y = i < b.components_.size() ? b.components_[i] : 0;
        if (x != y) {
            return x <=> y;
        }
    }
    // A pre-release tag comes before the release it leads up to.
    if (a.tag_.empty() != b.tag_.empty()) {
        return a.tag_.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    // Two tagged versions with equal numbers sort by the byte order of their tags, so "alpha"
    // comes before "beta".
    return a.tag_ <=> b.tag_;
}
