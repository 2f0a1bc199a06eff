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
    const auto message = app_queue().try_take();
    if (message) {
        qlog::info("Processing queue: " + message->category + " " + message->payload_text());
        guarded("handle_queue", [&] { dispatch(*message); });
    }
    // Armed only now, after the handler and any box it showed, so messages are taken one per
    // poll and never while a box is open.
    arm_poll(message.has_value());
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
    auto_updater_->checked();
    const bool started_checking = std::exchange(started_checking_, true);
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
        run_auto_update();
        return;
    }
    const std::string reason = session->catalogue_failure();
    log_failure("API failed to respond.", reason);
    if (!download_in_flight()) {
        hold_addon_controls();
    }
    schedule_api_retry(session->count_catalogue_failure());
    // One box for a run of failures; the status line tells of every retry. After the start's
    // check, none while the window waits in the notification area.
    if (session->catalogue_failures() == 1 && (!started_checking || isVisible())) {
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
    if (report.refused || report.missing) {
        const auto failure = failure_of(name, report);
        status_string.set(failure->status);
        dialogs_->show_error(failure->text);
        restore_controls();
        return;
    }
    if (const auto failure = failure_of(name, report)) {
        dialogs_->show_error(failure->text);
        set_ui_enabled(true);
        status_string.set(failure->status);
    } else {
        set_ui_enabled(true);
        status_string.set(name + " update was completed successfully!");
    }
    refresh_gui();
}

std::optional<QuelmClientGUI::ChangeFailure> QuelmClientGUI::failure_of(
    const std::string& name, const ChangeReport& report) {
    if (report.refused) {
        return ChangeFailure{name + " update failed.", *report.refused};
    }
    if (report.missing) {
        return ChangeFailure{name + " update failed.",
                             "The package of " + name + " cannot be installed: it lacks " +
                                 *report.missing +
                                 ". Nothing was changed; every flavor keeps what it had."};
    }
    if (!report.failed()) {
        return std::nullopt;
    }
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
    return ChangeFailure{name + " update failed in: " + flavors + ".",
                         "Failed to install " + name + " in: " + flavors + "." + details};
}
