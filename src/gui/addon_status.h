#pragma once

#include <string>
#include <utility>
#include <vector>

// -1 not yet evaluated, 0 up to date, 1 update available, 2 not installed.
using AddonStatus = int;

// One addon's statuses: "Global" (the overall status) first, then one entry per flavor display
// name in client order. A name given twice keeps its first position and the later value.
class FlavorStatuses {
  public:
    FlavorStatuses();

    AddonStatus& operator[](const std::string& key);
    // -1 when the key is missing.
    AddonStatus at(const std::string& key) const;
    bool contains(const std::string& key) const;
    void reset();

    const std::vector<std::pair<std::string, AddonStatus>>& entries() const { return entries_; }

  private:
    std::vector<std::pair<std::string, AddonStatus>> entries_;
};

// The display form of a flavor: "_" become blanks, then a letter that begins the text or
// follows a non-letter is upper case and every other letter lower case ("classic_era" gives
// "Classic Era").
std::string flavor_display_name(const std::string& flavor);
