/*
 * Keeps one addon's statuses as an ordered list of name and status pairs, so the order in which
 * names are first added is the order they are shown in. `reset` leaves only "Global" at unknown.
 * `operator[]` adds a missing name at unknown, while `at` and `contains` only read.
 * `flavor_display_name` turns a flavor name into the form those keys use.
 */
#include "core/addon_status.h"

#include <algorithm>

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

FlavorStatuses::FlavorStatuses() {
    reset();
}

AddonStatus& FlavorStatuses::operator[](const std::string& key) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const auto& entry) { return entry.first == key; });
    if (found != entries_.end()) {
        return found->second;
    }
    // A new name goes at the end, so its first use fixes its position. The reference points into
    // the vector, so adding another name may invalidate it.
    return entries_.emplace_back(key, AddonStatus::unknown).second;
}

AddonStatus FlavorStatuses::at(const std::string& key) const {
    for (const auto& [name, status] : entries_) {
        if (name == key) {
            return status;
        }
    }
    return AddonStatus::unknown;
}

bool FlavorStatuses::contains(const std::string& key) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const auto& entry) { return entry.first == key; });
}

void FlavorStatuses::reset() {
    entries_.assign(1, {"Global", AddonStatus::unknown});
}

std::string flavor_display_name(const std::string& flavor) {
    std::string shown = flavor;
    bool after_letter = false;
    for (char& c : shown) {
        if (c == '_') {
            c = ' ';
        }
        const bool letter = is_ascii_letter(c);
        if (letter) {
            // Clearing bit 0x20 makes an ASCII letter upper case and setting it makes it lower
            // case. For "classic_era", 'c' becomes 'C'; the '_' becomes a blank, which is not a
            // letter, so 'e' becomes 'E'.
            c = after_letter ? static_cast<char>(c | 0x20) : static_cast<char>(c & ~0x20);
        }
        after_letter = letter;
    }
    return shown;
}
