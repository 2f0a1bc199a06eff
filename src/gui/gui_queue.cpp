#include <string>
#include <utility>
#include <vector>

#include "archive/zip_archive.h"
#include "base/app_queue.h"
#include "base/dialogs.h"
#include "base/log.h"
#include "game/addon_package.h"
#include "game/install_failure.h"
#include "gui/quelm_client_gui.h"
#include "platform/platform.h"

namespace {

// What became of a flavor's previous copy, as the user needs to know it.
std::string previous_copy_text(const std::string& name, const InstallFailure& failure) {
    switch (failure.previous) {
        case InstallFailure::Previous::kept:
            return "The previous version was kept there.";
        case InstallFailure::Previous::none:
            return name + " was not installed there before.";
        case InstallFailure::Previous::rescued:
            break;
    }
    std::string text = "The previous version could not be put back. It is kept in:";
    for (const auto& copy : failure.rescued_copies) {
        text += "\n" + platform::path_to_utf8(copy);
    }
    return text;
}

}  // namespace

void QuelmClientGUI::handle_queue() {
    if (closing_) {
        return;
    }
    if (auto message = app_queue().try_take()) {
        qlog::info("Processing queue: " + message->category + " " + message->payload_text());
        guarded("handle_queue", [&] { dispatch(*message); });
    }
    // Armed only now, after the handler and any box it showed, so messages are taken one per
    // poll and never while a box is open.
    arm_poll();
}

void QuelmClientGUI::dispatch(const QueueMessage& message) {
    const auto* text = std::get_if<std::string>(&message.payload);
    const auto* flag = std::get_if<bool>(&message.payload);
    if (message.category == "message") {
        if (text) {
            status_string.set(*text);
        }
    } else if (message.category == "apicheck") {
        if (flag) {
            handle_apicheck(*flag);
        }
    } else if (message.category == "download") {
        if (text) {
            handle_download(*text);
        } else {
            handle_download_failed();
        }
    }
}

void QuelmClientGUI::handle_apicheck(bool available) {
    if (core->wow_clients.empty()) {
        // A fetch started for an installation that has since been left for one without a
        // usable client: there is nothing to show it on.
        if (!available) {
            qlog::error("API failed to respond.");
        }
        return;
    }
    if (available) {
        cancel_api_retry();
        if (api_failures_ > 0) {
            api_failures_ = 0;
            status_string.set("Quelm API is responding again.");
        }
        if (ui_disabled && !download_in_flight()) {
            set_ui_enabled(true);
        }
        get_addon_status();
        return;
    }
    qlog::error("API failed to respond.");
    if (!download_in_flight()) {
        hold_addon_controls();
    }
    ++api_failures_;
    schedule_api_retry();
    // One box for a run of failures; the status line tells of every retry.
    if (api_failures_ == 1) {
        dialogs_->show_error("Quelm API failed to respond. Please try again later.");
    }
}

void QuelmClientGUI::handle_download_failed() {
    const std::string name = std::exchange(downloading_, std::string());
    qlog::error("Failed to download the addon package.");
    if (!name.empty()) {
        status_string.set(name + " update failed.");
    }
    dialogs_->show_error("Failed to download the addon package. Please try again later.");
    // The user may try again at once, as far as the catalogue and the clients allow.
    restore_controls();
}

void QuelmClientGUI::handle_download(const std::string& name) {
    const auto catalogue = core->api_payload();
    const auto package = core->archive();
    if (!catalogue || !catalogue->contains(name) || !package) {
        // The catalogue was emptied (Development mode toggled) while the package was on its
        // way: without the folder list the package cannot be installed safely.
        handle_download_failed();
        return;
    }
    downloading_.clear();
    const std::vector<std::string>& directories = catalogue->at(name).directories;
    // Checked once for all flavors, before any of them is touched.
    if (const auto missing = missing_from_package(*package, name, directories, core->os)) {
        qlog::error("Refused the package of " + name + ": it lacks " + *missing);
        status_string.set(name + " update failed.");
        dialogs_->show_error("The package of " + name + " cannot be installed: it lacks " +
                             *missing + ". Nothing was changed; every flavor keeps what it had.");
        restore_controls();
        return;
    }

    std::vector<std::string> failed_flavors;
    std::string details;
    const auto clients = core->wow_clients;
    for (const auto& client : clients) {
        qlog::info("Installing: " + client->client_flavor + " " + name);
        try {
            client->install_addon(*package, directories);
            client->cleanup_addon();
        } catch (const std::exception& failure) {
            // The other flavors are still brought up to date.
            qlog::error("Failed to install: " + client->client_flavor + " " + name + ": " +
                        failure.what());
            const std::string shown = flavor_display_name(client->client_flavor);
            failed_flavors.push_back(shown);
            details += "\n\n" + shown + ": " + failure.what();
            if (const auto* install = dynamic_cast<const InstallFailure*>(&failure)) {
                details += "\n" + previous_copy_text(name, *install);
            }
        }
        client->detect_addon(name);
    }

    if (!failed_flavors.empty()) {
        std::string flavors;
        for (const auto& shown : failed_flavors) {
            flavors += (flavors.empty() ? "" : ", ") + shown;
        }
        dialogs_->show_error("Failed to install " + name + " in: " + flavors + "." + details);
        set_ui_enabled(true);
        status_string.set(name + " update failed in: " + flavors + ".");
    } else {
        set_ui_enabled(true);
        status_string.set(name + " update was completed successfully!");
    }
    refresh_gui();
}
