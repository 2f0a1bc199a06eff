/*
 * Shows the evaluated addon statuses. get_addon_status asks the session for an evaluation, lists
 * the client flavors in the settings tooltip, hands each overview to its panel and writes the tray
 * tooltip, which also goes to the log. clear_addon_status forgets the statuses, clears both panels
 * and puts the tooltip back to its head alone.
 */
#include <algorithm>

#include "base/log.h"
#include "core/addon_session.h"
#include "gui/quelm_client_gui.h"
#include "gui/tray_icon.h"

namespace {

const char* const settings_tooltip_head =
    "Click to change the selected WoW installation path.\n"
    "Shift + Click or Ctrl + Shift + B to open directory containing WTF backups.\n"
    "\n"
    "Currently selected installation path contains the following client flavors:";

}  // namespace

void QuelmClientGUI::get_addon_status() {
    const auto& overviews = session->evaluate();
    // An empty evaluation leaves the panels, the tooltip and the icon as they were.
    if (overviews.empty()) {
        // The catalogue was emptied (Development mode toggled) after this message was posted;
        // the refresh that did it brings a fresh evaluation.
        qlog::warning("No catalogue to evaluate the addons against.");
        return;
    }
    std::string settings_text = settings_tooltip_head;
    for (const auto& client : core->wow_clients) {
        settings_text += "\n" + flavor_display_name(client->client_flavor);
    }
    settings_tooltip.set_text(settings_text);
    for (const auto& overview : overviews) {
        // panel throws for a name other than the two addons.
        panel(overview.name)->show_overview(overview);
    }
    show_tray_states(overviews);
}

void QuelmClientGUI::clear_addon_status() {
    session->forget_statuses();
    tavro->clear();
    quelm->clear();
    settings_tooltip.set_text(settings_tooltip_head);
}

QKeySequence QuelmClientGUI::backups_folder_keys() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B);
}

// For example, the tooltip reads "Quelm Client", then "Tavro: Up to date (v1.2)" and "Quelm: Not
// installed" on lines of their own.
void QuelmClientGUI::show_tray_states(const std::vector<AddonOverview>& overviews) {
    if (!tray_) {
        return;
    }
    std::string text = "Quelm Client";
    for (const auto& overview : overviews) {
        text += "\n" + overview.name + ": ";
        switch (overview.overall) {
            case AddonStatus::up_to_date:
                // Without an installed version, the available version is shown.
                text += "Up to date (v" +
                        overview.installed.value_or(overview.available).to_string() + ")";
                break;
            case AddonStatus::update_available:
                text += "Update available (v" + overview.available.to_string() + ")";
                break;
            case AddonStatus::not_installed:
                text += "Not installed";
                break;
            case AddonStatus::unknown:
                text += "Not checked yet";
                break;
        }
    }
    tray_->set_tooltip(text);
    // The log drops the first line and turns line breaks into ';', giving for example "Tavro: Up
    // to date (v1.2);Quelm: Not installed".
    std::string line = text.substr(text.find('\n') + 1);
    std::replace(line.begin(), line.end(), '\n', ';');
    qlog::info("Notification area: " + line);
}
