#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A dotted numeric release version such as 13.74 or 1.1.1. Missing trailing components count
// as 0, so 1.0 == 1.0.0 and 13.74 > 13.8. A version read from the catalogue may carry a leading
// "v" and a tag ("13.74-beta"); a tagged version sorts before the same numbers without a tag.
class Version {
  public:
    Version() = default;  // Version 0
    explicit Version(std::vector<std::uint64_t> components, std::string tag = {});

    // Digits joined by single dots ("13.74"); an optional leading "v"/"V" and an optional tag
    // introduced by "-" or "+" (ASCII letters, digits, ".", "-", "+" and "_") are accepted.
    // Returns nothing for any other text.
    static std::optional<Version> parse(std::string_view text);
    // As parse, but throws std::invalid_argument naming the text.
    static Version from_string(std::string_view text);

    std::uint64_t major() const;
    std::uint64_t minor() const;
    const std::vector<std::uint64_t>& components() const { return components_; }
    const std::string& tag() const { return tag_; }

    // Components joined by dots without leading zeros ("13.74"), then "-tag" if any.
    std::string to_string() const;
    // The window's form: "v<major>.<minor>" with the minor padded to two digits ("v13.05").
    std::string display() const;

    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }

  private:
    std::vector<std::uint64_t> components_{0};
    std::string tag_;
};
