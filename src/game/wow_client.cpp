/*
 * Detects each addon's installed version from its TOC file and records it in addons. An absent or
 * unreadable addon gets nullopt, and a TOC with no usable version gets a default Version. Each
 * result is logged.
 */
#include "game/wow_client.h"

#include <exception>
#include <system_error>

#include "base/file_io.h"
#include "base/log.h"
#include "base/utf8.h"
#include "base/wildcard.h"
#include "game/addons.h"
#include "game/client_flavor.h"
#include "game/toc_file.h"
#include "platform/platform.h"

WoWClient::WoWClient(const std::filesystem::path& path, const std::filesystem::path& backup_dir,
                     std::string os)
    : client_flavor(client_flavor_of(path)),
      addon_path(path / "Interface" / "AddOns"),
      wtf_path(path / "WTF"),
      backup_path(backup_dir),
      os_(std::move(os)) {
    // Every detect_addon path assigns addons[name], so after construction each listed name has an
    // entry.
    for (const auto& name : addon_names) {
        detect_addon(name);
    }
}

void WoWClient::detect_addon(const std::string& name) {
    const auto folder = addon_path / platform::path_from_utf8(name);
    const auto matches = matching_entries(folder, toc_file::name_pattern, name_case_for(os_));
    std::error_code error;
    // No match, several matches, or a match that is not a regular file all count as not installed.
    if (matches.size() != 1 || !std::filesystem::is_regular_file(matches.front(), error)) {
        addons[name] = std::nullopt;
        return;
    }

    std::string bytes;
    try {
        bytes = file_io::read(matches.front());
    } catch (const std::exception& failure) {
        qlog::warning("Failed to read TOC file: " + client_flavor + " " + name + ": " +
                      failure.what());
        addons[name] = std::nullopt;
        return;
    }

    if (const auto version = toc_file::version_of(utf8::with_replacement(bytes))) {
        qlog::info("Found addon: " + client_flavor + " " + name + " " + version->to_string());
        addons[name] = *version;
    } else {
        qlog::error("TOC file malformed: " + client_flavor + " " + name);
        // A malformed TOC still marks the addon as installed: a default Version here is different
        // from nullopt, which means absent.
        addons[name] = Version();
    }
}
