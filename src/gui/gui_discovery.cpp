#include <QPushButton>

#include <filesystem>
#include <optional>

#include "base/app_exit.h"
#include "base/dialogs.h"
#include "base/log.h"
#include "gui/quelm_client_gui.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

const char* const no_usable_client_text = "No usable WoW client was found.";

std::string native_text(const fs::path& path) {
    fs::path shown = path;
    return platform::path_to_utf8(shown.make_preferred());
}

}  // namespace

void QuelmClientGUI::refresh_gui() {
    session->find_installation();
    verify_wow_path(true);
    // At start-up and whenever the installation may have changed.
    session->read_clients();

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
        session->start_catalogue_fetch();
        return;
    }
    qlog::error("Not found any usable client.");
    // Nothing of the installation left behind stays on screen: no status, version or
    // trash-can that would act on clients that are not there.
    cancel_api_retry();
    session->forget_catalogue_failures();
    clear_addon_status();
    if (download_in_flight()) {
        ui_disabled = true;
        tavro->button->setEnabled(false);
        quelm->button->setEnabled(false);
    } else {
        hold_addon_controls();
    }
    status_string.set(no_usable_client_text);
    dialogs_->show_error("Provided installation path doesn't contain any usable WoW clients.");
}

void QuelmClientGUI::verify_wow_path(bool mandatory) {
    const auto& installation = session->installation();
    if (mandatory && installation) {
        return;
    }
    const std::string start = installation ? native_text(*installation) : std::string();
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
        session->use_installation(*folder);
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
