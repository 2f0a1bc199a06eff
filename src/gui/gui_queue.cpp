#include <string>
#include <utility>
#include <vector>

#include "base/app_queue.h"
#include "base/dialogs.h"
#include "base/log.h"
#include "core/catalogue.h"
#include "gui/quelm_client_gui.h"

namespace {

// The failure's line, and on the line after it the reason the transport or the service gave.
void log_failure(const std::string& text, const std::string& reason) {
    if (reason.empty()) {
        qlog::error(text);
    } else {
        qlog::error_with_details(text, reason);
    }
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
    } else if (message.category == "settings") {
        show_settings_findings();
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
            log_failure("API failed to respond.", session->catalogue_failure());
        }
        return;
    }
    if (available) {
        cancel_api_retry();
        if (session->count_catalogue_success()) {
            status_string.set("Quelm API is responding again.");
        }
        if (ui_disabled && !download_in_flight()) {
            set_ui_enabled(true);
        }
        get_addon_status();
        return;
    }
    const std::string reason = session->catalogue_failure();
    log_failure("API failed to respond.", reason);
    if (!download_in_flight()) {
        hold_addon_controls();
    }
    schedule_api_retry(session->count_catalogue_failure());
    // One box for a run of failures; the status line tells of every retry.
    if (session->catalogue_failures() == 1) {
        dialogs_->show_error_details("Quelm API failed to respond. Please try again later.",
                                     reason);
    }
}

void QuelmClientGUI::handle_download_failed() {
    const std::string name = std::exchange(downloading_, std::string());
    const std::string reason = session->download_failure();
    log_failure("Failed to download the addon package.", reason);
    if (!name.empty()) {
        status_string.set(name + " update failed.");
    }
    dialogs_->show_error_details("Failed to download the addon package. Please try again later.",
                                 reason);
    // The user may try again at once, as far as the catalogue and the clients allow.
    restore_controls();
}

void QuelmClientGUI::handle_download(const std::string& name) {
    const auto catalogue = core->api_payload();
    const auto package = session->downloaded();
    if (!catalogue || !catalogue->contains(name) || !package) {
        // The catalogue was emptied (Development mode toggled) while the package was on its
        // way: without the folder list the package cannot be installed safely.
        handle_download_failed();
        return;
    }
    downloading_.clear();
    const ChangeReport report = session->install(name, *package, InstallScope::every_flavor);
    if (report.refused) {
        status_string.set(name + " update failed.");
        dialogs_->show_error(*report.refused);
        restore_controls();
        return;
    }
    if (report.missing) {
        status_string.set(name + " update failed.");
        dialogs_->show_error("The package of " + name + " cannot be installed: it lacks " +
                             *report.missing +
                             ". Nothing was changed; every flavor keeps what it had.");
        restore_controls();
        return;
    }
    if (report.failed()) {
        const std::string flavors = report.flavors_with(FlavorChange::Result::failed);
        std::string details;
        for (const auto& change : report.flavors) {
            if (change.result == FlavorChange::Result::failed) {
                details += "\n\n" + change.shown + ": " + change.failure;
                if (!change.previous.empty()) {
                    details += "\n" + change.previous;
                }
            }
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
