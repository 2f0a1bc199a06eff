#pragma once

#include <string>
#include <utility>
#include <vector>

// An addon's state in one flavor, or overall. The numbers are the ones the log shows
// ("Tavro status: 2"); a larger one outranks a smaller one in the overall state.
enum class AddonStatus : int {
    unknown = -1,  // not yet evaluated
    up_to_date = 0,
    update_available = 1,
    not_installed = 2,
};

inline int status_number(AddonStatus status) {
    return static_cast<int>(status);
}

// One addon's statuses: "Global" (the overall status) first, then one entry per flavor display
// name in client order. A name given twice keeps its first position and the later value.
class FlavorStatuses {
  public:
    FlavorStatuses();

    AddonStatus& operator[](const std::string& key);
    // unknown when the key is missing.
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
