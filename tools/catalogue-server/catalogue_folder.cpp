/*
 * Reads a catalogue folder afresh on each call and answers the service's questions from it. Addon
 * packages are found as addons/<name>/<name>-<version>.zip; for each addon the newest by Version
 * is kept, and libzip lists the zip's top-level folders. Tavro and Quelm come first, then the
 * other addons by name, and the result becomes the JSON catalogue, unless a fixed addons.json is
 * present, which is served unchanged. Requests for package and client files are answered only for
 * single plain names inside the root. Files that cannot be read are skipped with a line on
 * standard error, while a catalogue missing Tavro or Quelm throws.
 */
#include "catalogue_folder.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// addons_json requires these two at positions 0 and 1 of the package list, in this order.
const std::vector<std::string> catalogue_order = {"Tavro", "Quelm"};

bool plain_name(const std::string& name) {
    // The three-character string_view also counts the NUL, so a name holding '/', '\\' or a NUL is
    // refused, as are "." and "..". A name taken from a request can therefore never leave its
    // folder or reach into a subfolder.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

std::optional<fs::path> regular_file(const fs::path& file) {
    // The error_code overload turns a failure to read the file's status into "not a regular file"
    // instead of an exception.
    std::error_code error;
    if (fs::is_regular_file(file, error)) {
        return file;
    }
    return std::nullopt;
}

// The top-level folders of the zip `file`, in the order of their first entry.
std::vector<std::string> top_level_folders(const fs::path& file) {
    int error = 0;
    // zip_discard closes the archive without writing anything back, on every return path including
    // the throw below.
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
        zip_open(file.c_str(), ZIP_RDONLY, &error), &zip_discard);
    if (!archive) {
        zip_error_t details;
        // zip_open gives only an error code; it is wrapped in a zip_error_t to get a readable
        // message for the exception.
        zip_error_init_with_code(&details, error);
        const std::string message = zip_error_strerror(&details);
        zip_error_fini(&details);
        throw std::runtime_error(message);
    }
    std::vector<std::string> folders;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name =
            zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (name == nullptr) {
            continue;
        }
        const std::string entry = name;
        // The folder is the part before the first '/': both "Tavro/Tavro.toc" and the folder entry
        // "Tavro/" give "Tavro", while "readme.txt" has no slash and is skipped.
        const auto slash = entry.find('/');
        if (slash == std::string::npos) {
            continue;  // a file at the top level
        }
        std::string folder = entry.substr(0, slash);
        // plain_name also drops the empty folder of an entry such as "/x", and names like ".."; a
        // folder already listed is not added again, so the first-entry order is kept.
        if (plain_name(folder) &&
            std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    }
    return folders;
}

// The package of `file` in the folder of addon `name`, or nothing for another kind of file.
std::optional<AddonPackage> read_package(const std::string& name, const fs::path& file) {
    const std::string file_name = file.filename().string();
    const std::string prefix = name + "-";
    const std::string suffix = ".zip";
    // For addon "Tavro", "Tavro-1.2.zip" has a 6-character prefix and a 4-character suffix,
    // leaving the version text "1.2"; "Tavro-.zip" is exactly 10 characters and is refused by the
    // <= test.
    if (file_name.size() <= prefix.size() + suffix.size() || !file_name.starts_with(prefix) ||
        !file_name.ends_with(suffix)) {
        return std::nullopt;
    }
    AddonPackage package;
    package.name = name;
    package.version_text =
        file_name.substr(prefix.size(), file_name.size() - prefix.size() - suffix.size());
    const auto version = Version::parse(package.version_text);
    if (!version) {
        std::cerr << "skipped " << file << ": \"" << package.version_text
                  << "\" is not a version\n";
        return std::nullopt;
    }
    package.version = *version;
    package.file = file;
    // The zip is opened only after its name has given a valid version, so badly named files are
    // never opened.
    try {
        package.directories = top_level_folders(file);
    } catch (const std::exception& error) {
        std::cerr << "skipped " << file << ": not a readable zip archive (" << error.what()
                  << ")\n";
        return std::nullopt;
    }
    return package;
}

}  // namespace

std::string url_encode_segment(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : text) {
        // Each byte is taken as unsigned char, which keeps isalnum defined for bytes above 127; a
        // space becomes "%20", and the two UTF-8 bytes of "é" become "%C3%A9".
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            // The high four bits choose the first hex digit and the low four the second.
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0f];
        }
    }
    return encoded;
}

CatalogueFolder::CatalogueFolder(fs::path root) : root_(std::move(root)) {}

std::vector<AddonPackage> CatalogueFolder::newest_packages() const {
    std::map<std::string, AddonPackage> newest;
    std::error_code error;
    // With the error_code overloads, a root that has no addons folder, or an addon folder that
    // cannot be opened, yields no entries rather than throwing.
    for (const auto& addon : fs::directory_iterator(root_ / "addons", error)) {
        if (!addon.is_directory()) {
            continue;
        }
        const std::string name = addon.path().filename().string();
        for (const auto& file : fs::directory_iterator(addon.path(), error)) {
            auto package = read_package(name, file.path());
            if (!package) {
                continue;
            }
            const auto found = newest.find(name);
            // The comparison is strict, so of two files with equal versions the one the directory
            // listed first is kept.
            if (found == newest.end() || found->second.version < package->version) {
                newest.insert_or_assign(name, std::move(*package));
            }
        }
    }
    std::vector<AddonPackage> packages;
    for (const auto& name : catalogue_order) {
        // Each named addon is moved out and erased, so the loop below appends only the rest,
        // sorted by name through the std::map.
        if (const auto found = newest.find(name); found != newest.end()) {
            packages.push_back(std::move(found->second));
            newest.erase(found);
        }
    }
    for (auto& [name, package] : newest) {
        packages.push_back(std::move(package));
    }
    return packages;
}

std::string CatalogueFolder::addons_json(const std::string& base_url) const {
    // The fixed file is returned byte for byte, with no check that it names Tavro or Quelm.
    if (const auto fixed = regular_file(root_ / "addons.json")) {
        std::ifstream in(*fixed, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    const auto packages = newest_packages();
    // With packages sorted as newest_packages leaves them, a missing Tavro or Quelm shows as a
    // wrong name at position 0 or 1.
    for (std::size_t i = 0; i < catalogue_order.size(); ++i) {
        if (packages.size() <= i || packages[i].name != catalogue_order[i]) {
            throw std::runtime_error("the catalogue folder holds no package of " +
                                     catalogue_order[i]);
        }
    }
    nlohmann::json catalogue = nlohmann::json::array();
    for (const auto& package : packages) {
        catalogue.push_back({
            {"version", package.version_text},
            {"url", base_url + "/packages/" + url_encode_segment(package.name) + "/" +
                        url_encode_segment(package.file.filename().string())},
            {"directories", package.directories},
        });
    }
    return catalogue.dump(2);
}

std::optional<fs::path> CatalogueFolder::package_file(const std::string& addon,
                                                      const std::string& file) const {
    // Both parts are checked before any path is built, so a request never reaches the filesystem
    // outside addons/.
    if (!plain_name(addon) || !plain_name(file)) {
        return std::nullopt;
    }
    return regular_file(root_ / "addons" / addon / file);
}

std::optional<std::string> CatalogueFolder::client_version() const {
    const auto file = regular_file(root_ / "client" / "version.txt");
    if (!file) {
        return std::nullopt;
    }
    std::ifstream in(*file);
    std::string version;
    in >> version;
    return version;
}

std::optional<fs::path> CatalogueFolder::client_file(const std::string& name) const {
    // version.txt is refused here so that it is reached only through the version route, which
    // wraps it in JSON.
    if (!plain_name(name) || name == "version.txt") {
        return std::nullopt;
    }
    return regular_file(root_ / "client" / name);
}
