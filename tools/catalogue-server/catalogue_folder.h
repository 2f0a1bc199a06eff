#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/version.h"

// One addon package in the folder: <root>/addons/<name>/<name>-<version>.zip.
struct AddonPackage {
    std::string name;
    std::string version_text;  // as written in the file name
    Version version;
    std::filesystem::path file;
    // The top-level folders of the zip, in the order of their first entry.
    std::vector<std::string> directories;
};

// The folder a catalogue service serves. It is read afresh at every request, so packages can be
// added or removed while the service runs.
//
//   <root>/addons/<Name>/<Name>-<version>.zip   addon packages (the newest version is listed)
//   <root>/addons.json                          optional: served as "/v1/addons" as it stands
//   <root>/client/version.txt                   the newest program version
//   <root>/client/<os>, <root>/client/<os>.minisig   program packages and their signatures
class CatalogueFolder {
  public:
    explicit CatalogueFolder(std::filesystem::path root);

    // The newest readable package of every addon: Tavro, Quelm, then the others by name. A file
    // whose name or content cannot be read is skipped with a line on standard error.
    std::vector<AddonPackage> newest_packages() const;

    // The body of "/v1/addons", each "url" under `base_url`. Throws std::runtime_error when the
    // folder holds no package of Tavro or of Quelm (the catalogue would be wrong).
    std::string addons_json(const std::string& base_url) const;

    // The package <root>/addons/<addon>/<file>, when both are plain names and the file exists.
    std::optional<std::filesystem::path> package_file(const std::string& addon,
                                                      const std::string& file) const;

    // The trimmed content of client/version.txt.
    std::optional<std::string> client_version() const;
    // The file client/<name>, when `name` is a plain name and the file exists.
    std::optional<std::filesystem::path> client_file(const std::string& name) const;

  private:
    std::filesystem::path root_;
};

// "%"-encodes everything but the unreserved characters of a URL path segment.
std::string url_encode_segment(const std::string& text);
