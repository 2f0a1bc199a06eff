/*
 * Checks a zip package against the folders the catalogue lists for an addon, before it is
 * installed. For each listed folder, content_of() gathers from the entry names what lies directly
 * inside it and whether each such name is only a file. missing_from_package() then requires the
 * folder to be present and checks its TOC files. Folder names compare exactly on Linux and with
 * letter case folded elsewhere.
 */
#include "game/addon_package.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>
#include <vector>

#include "archive/entry_name.h"
#include "archive/zip_archive.h"
#include "base/wildcard.h"
#include "game/toc_file.h"

namespace {

// Names of different lengths never match. Outside Linux, each byte is compared after std::tolower.
bool same_folder_name(std::string_view a, std::string_view b, const std::string& os) {
    if (os == "Linux") {
        return a == b;
    }
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// What the package puts directly inside one folder: each name, and whether it is written as a
// file (and nothing is written below it).
struct FolderContent {
    bool present = false;
    std::map<std::string, bool> is_file;
};

FolderContent content_of(const std::vector<std::string>& names, std::string_view folder,
                         const std::string& os) {
    FolderContent content;
    for (const auto& name : names) {
        const auto components = entry_path_components(name, os);
        if (components.empty() || !same_folder_name(components.front(), folder, os)) {
            continue;
        }
        content.present = true;
        if (components.size() < 2) {
            continue;
        }
        // A name counts as a file only if every entry reaching it ends there and is not a folder
        // entry. "Tavro/Tavro.toc" gives true; "Tavro/Libs/" and "Tavro/Libs/a.lua" give false for
        // Libs.
        const bool file = components.size() == 2 && !is_folder_entry_name(name, os);
        const auto [at, added] = content.is_file.emplace(components[1], file);
        if (!added) {
            at->second = at->second && file;
        }
    }
    return content;
}

}  // namespace

std::optional<std::string> missing_from_package(const ZipArchive& package, const std::string& addon,
                                                const std::vector<std::string>& directories,
                                                const std::string& os) {
    const auto names = package.entry_names();
    for (const auto& folder : directories) {
        // Folders that are not plain names are passed over, not reported as missing.
        if (!is_plain_name(folder, os)) {
            continue;
        }
        const auto content = content_of(names, folder, os);
        if (!content.present) {
            return "the folder \"" + shown_entry_name(folder) + "\"";
        }
        std::vector<bool> tocs;
        for (const auto& [name, is_file] : content.is_file) {
            if (wildcard_match(toc_file::name_pattern, name, name_case_for(os))) {
                tocs.push_back(is_file);
            }
        }
        const bool own_folder = same_folder_name(folder, addon, os);
        // The flags must be exactly one true, so two TOC files, or one that is a folder, fail. A
        // folder other than the addon's own may also hold none.
        if (tocs != std::vector<bool>{true} && (own_folder || !tocs.empty())) {
            return "a TOC file (" + std::string(toc_file::name_pattern) + ") in the folder \"" +
                   shown_entry_name(folder) + "\"";
        }
    }
    return std::nullopt;
}
