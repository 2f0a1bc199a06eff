#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/version.h"

// A catalogue answer that is not valid JSON or not of the expected shape; the message says what
// is wrong.
class CatalogueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One addon's record in the catalogue service's answer.
struct CatalogueEntry {
    Version version;
    std::string download_url;
    std::vector<std::string> directories;
};

// The cached catalogue: exactly the entries for Tavro and Quelm, in that order. Built whole
// from the service's answer and never changed afterwards.
struct Catalogue {
    std::vector<std::pair<std::string, CatalogueEntry>> entries;

    // Throws std::out_of_range for a name the catalogue does not hold.
    const CatalogueEntry& at(const std::string& name) const;
    bool contains(const std::string& name) const;
};

// Builds the catalogue from the body of "/v1/addons": element 0 is Tavro, element 1 Quelm,
// further elements are ignored, as are further keys. Each of the two is an object with "version"
// (a Version text), "url" (a text) and "directories" (an array of texts; the installation
// skips any that is not a plain folder name). Throws CatalogueError for anything of another shape.
Catalogue parse_catalogue(std::string_view json);
