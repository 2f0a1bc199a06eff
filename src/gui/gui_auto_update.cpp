/*
 * Runs the notification-area icon and the timer behind automatic addon updates for the main
 * window. build_tray sets up the icon's actions, a notifier and a timer ticking at the updater's
 * interval, and player_settings_changed keeps the timer, the updater and the icon in step with the
 * stored settings afterwards. On each tick the updater says what is due: either a catalogue check
 * through start_automatic_check, or an update run through run_auto_update. An update run joins
 * each addon's result lines into the status line, and shows failures as a box or a notification
 * depending on whether the window is shown. While closing_ is set, ticks, reveal and update runs
 * do nothing.
 */
#include <string>
#include <vector>

#include "base/dialogs.h"
#include "base/log.h"
#include "core/player_settings.h"
#include "gui/notifier.h"
#include "gui/quelm_client_gui.h"
#include "gui/tray_icon.h"

namespace {

// Shown at most once per run: hide_to_tray sets told_of_tray_ before sending it.
const char* const tray_notice = "Quelm Client is still running in the notification area.";

}  // namespace

// When available is false no icon is made, tray_ stays null, and every tray call further down is
// skipped.
void QuelmClientGUI::build_tray(bool available) {
    keep_in_tray_ = core->player_setting(player_setting::keep_in_tray);
    if (available) {
        TrayIcon::Actions actions;
        // Each menu action goes through guarded under its own name, as the window's buttons do.
        actions.open = [this] { guarded("open", [this] { reveal(); }); };
        actions.check_now = [this] { guarded("check_now", [this] { check_now(); }); };
        // The menu's toggle writes the setting, then takes the same path as the settings dialog,
        // so the timer and the updater follow it.
        actions.auto_update = [this](bool on) {
            guarded("auto_update", [this, on] {
                core->set_player_setting(player_setting::auto_update, on);
                player_settings_changed();
            });
        };
        actions.quit = [this] { guarded("handle_close", [this] { handle_close(); }); };
        tray_ = std::make_unique<TrayIcon>(windowIcon(), std::move(actions));
    }
    // A notifier given beforehand is kept. Otherwise own_notifier_ holds a new one, attached to
    // the icon when there is one and to nothing when there is not.
    if (!notifier_) {
        own_notifier_ = system_notifier(tray_ ? &tray_->icon() : nullptr);
        notifier_ = own_notifier_.get();
    }
    // The tick only has to come round roughly on time, so a coarse timer is enough.
    auto_update_timer_.setTimerType(Qt::VeryCoarseTimer);
    auto_update_timer_.setInterval(auto_updater_->options().tick);
    connect(&auto_update_timer_, &QTimer::timeout, this,
            [this] { guarded("auto_update_tick", [this] { auto_update_tick(); }); });
    // The updater's enabled state mirrors the setting from the start, because
    // player_settings_changed detects a change by comparing the two.
    const bool auto_update = core->player_setting(player_setting::auto_update);
    auto_updater_->set_enabled(auto_update);
    if (auto_update) {
        auto_update_timer_.start();
    }
    if (tray_) {
        tray_->set_auto_update(auto_update);
        tray_->set_tooltip("Quelm Client");
    }
}

// Re-reads both settings after any change. The log line, the updater and the timer react only when
// auto_update really flipped, so repeated calls with the same value do nothing to them.
void QuelmClientGUI::player_settings_changed() {
    keep_in_tray_ = core->player_setting(player_setting::keep_in_tray);
    const bool auto_update = core->player_setting(player_setting::auto_update);
    if (tray_) {
        tray_->set_auto_update(auto_update);
    }
    if (auto_update != auto_updater_->enabled()) {
        qlog::info(auto_update ? "Automatic updates are on." : "Automatic updates are off.");
        auto_updater_->set_enabled(auto_update);
        if (auto_update) {
            auto_update_timer_.start();
            // Turning updates on ticks at once instead of waiting a whole interval for the first
            // check.
            auto_update_tick();
        } else {
            auto_update_timer_.stop();
        }
    }
    // Icon visibility depends on both settings, so it is worked out again only after both have
    // been read.
    show_tray_if_needed();
}

void QuelmClientGUI::show_tray_if_needed() {
    // A hidden window needs the icon to come back.
    if (tray_ && !closing_) {
        // The icon shows if any of the three holds. For example, with both settings off and the
        // window visible it hides, and as soon as the window is hidden it shows again.
        tray_->set_visible(keep_in_tray_ || auto_updater_->enabled() || !isVisible());
    }
}

// A minimized window needs showNormal to come back. Raising and activating it brings it in front
// of other windows.
void QuelmClientGUI::reveal() {
    if (closing_) {
        return;
    }
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
    // Once shown, the window no longer needs the icon, which may therefore hide.
    show_tray_if_needed();
}

// Hides first, so that show_tray_if_needed sees the window as hidden and keeps the icon up.
void QuelmClientGUI::hide_to_tray() {
    hide();
    show_tray_if_needed();
    qlog::info("The window went to the notification area.");
    if (!told_of_tray_) {
        told_of_tray_ = true;
        notifier_->notify(tray_notice);
    }
}

void QuelmClientGUI::auto_update_tick() {
    if (closing_) {
        return;
    }
    // The updater alone decides what is due. Due::nothing leaves everything as it is.
    switch (auto_updater_->tick()) {
        case AutoUpdater::Due::nothing:
            break;
        case AutoUpdater::Due::check:
            start_automatic_check();
            break;
        case AutoUpdater::Due::update:
            run_auto_update();
            break;
    }
}

void QuelmClientGUI::check_now() {
    // With no client found, the refresh asks for the installation again instead of fetching.
    if (core->wow_clients.empty()) {
        refresh_gui();
        return;
    }
    qlog::info("Checking for addon updates.");
    // This check takes the place of a retry that was waiting.
    cancel_api_retry();
    session->start_catalogue_fetch(true);
}

void QuelmClientGUI::start_automatic_check() {
    // Without a client there is nothing to update; after a failure the retry asks already.
    if (core->wow_clients.empty() || session->catalogue_failures() > 0) {
        return;
    }
    // Left running past midnight: the day's backups come first (the installs wait for their
    // change lock).
    if (local_day(clock_()) != backups_day_) {
        // The backups are made here when the stored day differs from today by the clock_, which
        // happens when the program runs past midnight.
        handle_backups();
    }
    qlog::info("Checking for addon updates.");
    session->start_catalogue_fetch(true);
}

void QuelmClientGUI::run_auto_update() {
    if (closing_ || !auto_updater_->enabled() || core->wow_clients.empty()) {
        return;
    }
    // A click's download runs: its install comes first, this update at the next tick.
    if (download_in_flight()) {
        // The update is postponed rather than dropped, so it runs at a later tick.
        auto_updater_->postpone();
        return;
    }
    // An empty result leaves the status line as it was.
    const auto updates = auto_updater_->run(*session);
    if (updates.empty()) {
        return;
    }
    std::vector<std::string> lines;
    for (const auto& update : updates) {
        show_auto_update(update, lines);
    }
    // Lines are joined with "; ". For example "A" and "B" give "A; B", and a single line stands
    // alone.
    std::string status;
    for (const auto& line : lines) {
        status += (status.empty() ? "" : "; ") + line;
    }
    status_string.set(status);
    // The panels and the icon's tooltip are brought up to date after the run.
    get_addon_status();
}

// Each update adds up to three lines: its updated text (also sent as a notification), its waiting
// text, and the status of a failure.
void QuelmClientGUI::show_auto_update(const AddonUpdate& update, std::vector<std::string>& lines) {
    if (const auto text = update.updated_text()) {
        qlog::info(*text);
        lines.push_back(*text);
        notifier_->notify(*text);
    }
    if (const auto text = update.waiting_text()) {
        qlog::info(*text);
        lines.push_back(*text);
    }
    std::optional<ChangeFailure> failure;
    std::string details;
    // A download failure takes precedence over the change report, and only a download failure
    // carries details for the box.
    if (update.download_failure) {
        qlog::error_with_details("Failed to download the addon package.", *update.download_failure);
        failure = ChangeFailure{update.name + " update failed.",
                                "Failed to download the addon package. Please try again later."};
        details = *update.download_failure;
    } else {
        failure = failure_of(update.name, update.changes);
    }
    if (!failure) {
        return;
    }
    lines.push_back(failure->status);
    // While the window is shown the failure appears as a box; while it is hidden it appears as a
    // notification.
    if (isVisible()) {
        dialogs_->show_error_details(failure->text, details);
    } else {
        // No box while the window waits in the notification area; the next check tries again.
        notifier_->notify(failure->status + " The next check tries again.");
    }
}
