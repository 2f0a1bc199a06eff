#include <QPushButton>

#include <filesystem>
#include <optional>

#include "base/app_exit.h"
#include "base/dialogs.h"
#include "base/log.h"
#include "base/workers.h"
#include "gui/quelm_client_gui.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

const char* const no_usable_client_text = "No usable WoW client was found.";

std::string native_text(const fs::path& path) {
    fs::path shown = path;
    return platform::path_to_utf8(shown.make_preferred());
}

// The absolute form without "." components or a trailing separator, as the setting holds it.
std::string absolute_text(const fs::path& path) {
    fs::path absolute = fs::absolute(path).lexically_normal();
    if (absolute.has_relative_path() && absolute.filename().empty()) {
        absolute = absolute.parent_path();
    }
    return platform::path_to_utf8(absolute);
}

}  // namespace

void QuelmClientGUI::refresh_gui() {
    core->find_wow();
    verify_wow_path(true);
    core->parse_clients();
    // At start-up and whenever the installation may have changed: what a killed run left is set
    // right first (staging folders that this run works in are left alone).
    core->recover_swaps();

    if (!core->wow_clients.empty()) {
        // Clients again after a refresh that found none, or after a failed catalogue fetch:
        // the controls come back unless a download still holds them.
        if (ui_disabled && !download_in_flight()) {
            set_ui_enabled(true);
        }
        if (status_string.get() == no_usable_client_text) {
            const std::size_t count = core->wow_clients.size();
            status_string.set("Found " + std::to_string(count) + " usable WoW client" +
                              (count == 1 ? "." : "s."));
        }
        // This fetch takes the place of a retry that was waiting.
        cancel_api_retry();
        QuelmClient* worker_core = core.get();
        workers().start([worker_core] { worker_core->get_api_data(); });
        return;
    }
    qlog::error("Not found any usable client.");
    // Nothing of the installation left behind stays on screen: no status, version or
    // trash-can that would act on clients that are not there.
    cancel_api_retry();
    api_failures_ = 0;
    clear_addon_status();
    if (download_in_flight()) {
        ui_disabled = true;
        tavro_button->setEnabled(false);
        quelm_button->setEnabled(false);
    } else {
        hold_addon_controls();
    }
    status_string.set(no_usable_client_text);
    dialogs_->show_error("Provided installation path doesn't contain any usable WoW clients.");
}

void QuelmClientGUI::verify_wow_path(bool mandatory) {
    if (mandatory && core->wow_path) {
        return;
    }
    const std::string start = core->wow_path ? native_text(*core->wow_path) : std::string();
    const std::string chosen = dialogs_->choose_folder(
        "Please select the directory containing World of Warcraft Launcher", start);
    if (chosen.empty() && !mandatory) {
        return;
    }
    // In mandatory mode a cancelled chooser stands for the working folder, which counts only
    // when it holds the launcher itself. A chosen folder inside an installation (a flavor, its
    // Interface or AddOns) stands for that installation.
    const auto folder =
        chosen.empty() ? (core->holds_launcher(".") ? std::optional<fs::path>(".") : std::nullopt)
                       : core->installation_at_or_above(platform::path_from_utf8(chosen));
    if (folder) {
        qlog::info("WoW installation path set manually: " + native_text(*folder));
        core->wow_path = *folder;
        core->config.set("Main", "WowPath", absolute_text(*folder));
        core->config_save();
        return;
    }
    qlog::error("Failed to find WoW installation.");
    if (mandatory) {
        dialogs_->show_error("Please select the directory containing World of Warcraft Launcher.");
        handle_close();
        throw AppExit(1);
    }
    dialogs_->show_error("The selected directory doesn't contain World of Warcraft Launcher.");
}
