#include <algorithm>
#include <string>

#include "base/log.h"
#include "gui/quelm_client_gui.h"

namespace {

// "30 seconds", "1 minute", "15 minutes".
std::string pause_text(std::chrono::milliseconds pause) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause).count();
    if (seconds < 60) {
        return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    }
    const auto minutes = (seconds + 30) / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

}  // namespace

void QuelmClientGUI::schedule_api_retry(std::chrono::milliseconds pause) {
    const std::string when = pause_text(pause);
    qlog::info("Asking the Quelm API again in " + when + ".");
    status_string.set("Quelm API failed to respond. Trying again in " + when + ".");
    const unsigned armed = ++api_retry_armed_;
    retry_timer_(pause, [this, armed] {
        if (armed == api_retry_armed_) {
            guarded("retry_api_check", [this] { retry_api_check(); });
        }
    });
}

void QuelmClientGUI::retry_api_check() {
    if (closing_ || core->wow_clients.empty()) {
        return;
    }
    // Only the fetch: the installation and its clients are as the last refresh found them.
    status_string.set("Asking the Quelm API again...");
    // Anew: a later check that failed may have left the catalogue of an earlier one.
    session->start_catalogue_fetch(true);
}

void QuelmClientGUI::cancel_api_retry() {
    ++api_retry_armed_;
}
