/*
 * Locates the game installation and lists its flavor clients. find_wow tries, in order, the folder
 * stored under Main/WowPath, then the registry install path on Windows or a fixed folder on macOS,
 * and on Linux the working folder and then a search through Wine prefixes. A folder counts only
 * when the launcher binary lies in it. set_wow_path keeps the absolute folder in wow_path and
 * saves it to the configuration. parse_clients needs wow_path set and rebuilds wow_clients from
 * its writable flavor subfolders; recover_swaps then works on those clients.
 */
#include <array>
#include <system_error>

#include "base/dialogs.h"
#include "base/log.h"
#include "core/install_path.h"
#include "core/quelm_client.h"
#include "core/wine_prefixes.h"
#include "game/addons.h"
#include "game/client_flavor.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view main_section = "Main";
constexpr const char* registry_key =
    "SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft";
// A flavor folder's AddOns lies three levels below the installation.
constexpr int levels_above_chosen_folder = 3;
// Accepted in every mode; in development mode any name starting with "_" is accepted too.
constexpr std::array<std::string_view, 4> standard_flavor_folders = {
    "_retail_", "_classic_", "_classic_era_", "_anniversary_"};

bool is_flavor_folder_name(std::string_view name, bool development_mode) {
    for (const auto standard : standard_flavor_folders) {
        if (name == standard) {
            return true;
        }
    }
    // For example, "_retail_" always passes, while "_beta_" passes only when development_mode is
    // true; parse_clients takes that flag from ptr_support().
    return development_mode && name.starts_with("_");
}

std::string native_text(fs::path path) {
    // make_preferred switches to the platform's own separators, so the text suits log lines and
    // dialogs.
    return platform::path_to_utf8(path.make_preferred());
}

}  // namespace

bool QuelmClient::holds_launcher(const fs::path& folder) const {
    std::error_code error;
    // The error_code overload means a failing check, such as a denied permission, counts as no
    // launcher instead of throwing.
    return fs::exists(folder / launcher_binary, error);
}

std::optional<fs::path> QuelmClient::installation_at_or_above(const fs::path& folder) const {
    if (holds_launcher(folder)) {
        return folder;
    }
    // The path is made absolute first, so that a relative choice such as "AddOns" can still climb
    // into real parent folders.
    auto above = install_path::absolute_folder(folder);
    // Climbs at most three parents and stops at the root, where has_relative_path is false. For
    // example, ".../Game/_retail_/Interface/AddOns" reaches ".../Game" on the third step.
    for (int level = 0; level < levels_above_chosen_folder && above.has_relative_path(); ++level) {
        above = above.parent_path();
        if (holds_launcher(above)) {
            return above;
        }
    }
    return std::nullopt;
}

void QuelmClient::set_wow_path(const fs::path& folder) {
    const auto absolute = install_path::absolute_folder(folder);
    wow_path = absolute;
    const auto text = platform::path_to_utf8(absolute);
    // The file is saved only when the text changes, so repeated calls with the same folder do not
    // rewrite it.
    if (config.get(main_section, "WowPath") != text) {
        config.set(main_section, "WowPath", text);
        config_save();
    }
}

void QuelmClient::find_wow() {
    const auto stored = config.get(main_section, "WowPath");
    // A stored path always ends the search, even when it no longer holds the launcher. In that
    // case wow_path is left as it was and no other place is tried.
    if (!stored.empty()) {
        qlog::info("Using WoW installation: " + stored);
        const auto folder = platform::path_from_utf8(stored);
        if (holds_launcher(folder)) {
            set_wow_path(folder);
        }
        return;
    }

    // The empty path stands for the working folder.
    fs::path candidate;
    if (os == "Windows") {
        if (const auto value = read_registry_(registry_key, "InstallPath")) {
            candidate = install_path::from_registry_value(*value);
        } else {
            qlog::warning("Failed to find WoW installation.");
        }
    } else if (os == "Darwin") {
        candidate = macos_install_folder_;
    }
    // On Linux the working folder (empty candidate) is tried first. Wine prefixes are searched
    // only when it lacks the launcher, and holds_launcher tests each folder found there.
    if (os == "Linux" && !holds_launcher(candidate)) {
        // Under Wine the launcher sits deep inside a prefix, where the working folder rarely is.
        if (auto found = wine_prefixes::find_installation(
                wine_prefixes::Places::from_environment(),
                [this](const fs::path& folder) { return holds_launcher(folder); })) {
            candidate = std::move(*found);
        }
    }
    // A candidate without the launcher, including the empty one left by a failed registry read,
    // leaves wow_path and the configuration untouched.
    if (!holds_launcher(candidate)) {
        return;
    }
    // The empty candidate is logged as "." and trailing separators are stripped only for the log
    // line; set_wow_path gets the path as found.
    const auto shown = candidate.empty()
                           ? std::string(".")
                           : install_path::strip_trailing_separators(native_text(candidate),
                                                                     install_path::native_windows);
    qlog::info("Found WoW installation: " + shown);
    set_wow_path(candidate);
}

void QuelmClient::recover_swaps() {
    for (const auto& client : wow_clients) {
        // Each client first runs its own recover_swaps, then is given every name in addon_names.
        client->recover_swaps();
        for (const auto& name : addon_names) {
            client->detect_addon(name);
        }
    }
}

void QuelmClient::parse_clients() {
    // Cleared first, so a missing wow_path or a listing failure leaves no clients from an earlier
    // call.
    wow_clients.clear();
    if (!wow_path) {
        return;
    }
    const bool development_mode = ptr_support();
    std::error_code error;
    fs::directory_iterator it(*wow_path, error);
    // increment(error) ends the loop on a listing failure instead of throwing. The clients found
    // so far are kept, and the failure is logged after the loop.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const auto& client_folder = it->path();
        std::error_code status_error;
        // An entry whose status cannot be read counts as not a directory and is skipped.
        if (!it->is_directory(status_error)) {
            continue;
        }
        const auto name = platform::path_to_utf8(client_folder.filename());
        if (!is_flavor_folder_name(name, development_mode)) {
            continue;
        }
        const auto addons_folder = client_folder / "Interface" / "AddOns";
        if (!fs::is_directory(addons_folder, status_error)) {
            continue;
        }
        qlog::info("Found client: " + client_flavor_from_name(name));
        // Only flavors whose AddOns folder can be written get a WoWClient. Each unwritable one is
        // logged and shown in its own error dialog.
        if (can_write_(addons_folder)) {
            auto client = std::make_shared<WoWClient>(client_folder, backup_dir, os);
            client->keep_older_backups = player_setting(player_setting::older_backups);
            wow_clients.push_back(std::move(client));
        } else {
            const auto shown = native_text(addons_folder);
            qlog::error(shown + " is not writable.");
            dialogs.show_error("Directory " + shown + " is not writable.");
        }
    }
    if (error) {
        qlog::error("Failed to list the WoW installation " + native_text(*wow_path) + ": " +
                    error.message());
    }
}
