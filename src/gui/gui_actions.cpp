#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>

#include "base/desktop.h"
#include "base/dialogs.h"
#include "base/log.h"
#include "gui/backups_dialog.h"
#include "gui/quelm_client_gui.h"
#include "gui/settings_dialog.h"
#include "platform/platform.h"

void QuelmClientGUI::toggle_ui() {
    set_ui_enabled(ui_disabled);
}

void QuelmClientGUI::set_ui_enabled(bool enabled) {
    const std::initializer_list<QPushButton*> controls = {
        tavro->button,           tavro->changelog_button, tavro->delete_button, quelm->button,
        quelm->changelog_button, quelm->delete_button,    settings_button};
    // Disabling the focused control sends the keyboard focus elsewhere; it comes back with the
    // controls, so that a keyboard user stays where the action started.
    QWidget* focused = QApplication::focusWidget();
    if (!enabled && std::find(controls.begin(), controls.end(), focused) != controls.end()) {
        held_focus_ = focused;
    }
    // A trash-can button off the grid takes the state too and shows it when placed again.
    for (QPushButton* control : controls) {
        control->setEnabled(enabled);
    }
    if (enabled && held_focus_) {
        if (held_focus_->isVisible()) {
            held_focus_->setFocus(Qt::OtherFocusReason);
        }
        held_focus_ = nullptr;
    }
    ui_disabled = !enabled;
}

void QuelmClientGUI::hold_addon_controls() {
    // The main buttons and trash-cans act on the clients with the catalogue's folder lists;
    // the settings icon (to choose another installation) and the changelogs need neither.
    set_ui_enabled(true);
    for (QPushButton* control :
         {tavro->button, tavro->delete_button, quelm->button, quelm->delete_button}) {
        control->setEnabled(false);
    }
    ui_disabled = true;
}

void QuelmClientGUI::restore_controls() {
    if (core->wow_clients.empty() || !core->api_payload()) {
        hold_addon_controls();
    } else {
        set_ui_enabled(true);
    }
}

void QuelmClientGUI::handle_key_sequence(QKeyEvent* event) {
#ifdef Q_OS_WIN
    const int code = static_cast<int>(event->nativeVirtualKey());
#else
    // For letters Qt's key codes are the same numbers as the Windows virtual-key codes.
    const int code = event->key();
#endif
    std::shift_left(recent_keys.begin(), recent_keys.end(), 1);
    recent_keys.back() = code;
    if (recent_keys == unlock_sequence) {
        toggle_development_mode();
    }
}

void QuelmClientGUI::toggle_development_mode() {
    const bool enabled = !core->ptr_support();
    core->config.set("Main", "PTRSupport", enabled ? "True" : "False");
    core->config_save();
    status_string.set(enabled ? "Development mode is now enabled!"
                              : "Development mode is now disabled!");
    core->clear_api_payload();
    refresh_gui();
}

void QuelmClientGUI::click_addon_button(const std::string& name) {
    const AddonStatus overall = session->statuses(name).at("Global");
    if (overall == AddonStatus::up_to_date) {
        if (!dialogs_->ask_yes_no("Do you want to reinstall " + name +
                                  "?\nThe addon settings will not be affected.")) {
            return;
        }
    } else if (overall == AddonStatus::unknown) {
        return;
    }
    toggle_ui();
    downloading_ = name;
    status_string.set("Updating " + name + "...");
    qlog::info("Downloading: " + name);
    session->start_download(name);
}

void QuelmClientGUI::click_delete_button(const std::string& name) {
    if (core->wow_clients.empty()) {
        // Nothing to remove from, so nothing to ask about or to report as done.
        qlog::warning("Cannot remove " + name + ": no usable client.");
        return;
    }
    if (!dialogs_->ask_yes_no("Do you want to uninstall " + name +
                              "?\nThe addon settings will not be affected.")) {
        return;
    }
    remove_addon(name);
}

void QuelmClientGUI::remove_addon(const std::string& name) {
    const auto catalogue = core->api_payload();
    if (!catalogue || !catalogue->contains(name)) {
        // The folder list comes from the catalogue, which is being fetched again.
        qlog::warning("Cannot remove " + name + " while the catalogue is being fetched.");
        dialogs_->show_error("The addon list is being refreshed. Please try again in a moment.");
        return;
    }
    // Disabled during the run and enabled after it, also when a refresh without a usable client
    // had disabled only the main buttons: toggling twice would leave the settings icon off.
    set_ui_enabled(false);
    status_string.set("Removing " + name + "...");
    const ChangeReport report = session->remove(name);
    set_ui_enabled(true);
    if (report.refused) {
        status_string.set(name + " was not uninstalled.");
        dialogs_->show_error(*report.refused);
        return;
    }
    status_string.set(name + " was uninstalled successfully!");
    refresh_gui();
}

void QuelmClientGUI::click_settings_button() {
    verify_wow_path(false);
    refresh_gui();
}

void QuelmClientGUI::click_backups_button() {
    if (backups_dialog) {
        backups_dialog->raise();
        backups_dialog->activateWindow();
        return;
    }
    backups_dialog = new BackupsDialog(this, core->wow_clients, *dialogs_, clock_,
                                       {core->config_dir, core->lock_patience});
    backups_dialog->setAttribute(Qt::WA_DeleteOnClose);
    // What the player restored may have set damaged settings right: the line follows.
    connect(backups_dialog, &QDialog::finished, this,
            [this] { guarded("check_settings_again", [this] { check_settings_again(); }); });
    backups_dialog->open();
}

void QuelmClientGUI::click_preferences_button() {
    if (settings_dialog) {
        settings_dialog->raise();
        settings_dialog->activateWindow();
        return;
    }
    settings_dialog = new SettingsDialog(this, *core, *dialogs_, settings_hooks());
    settings_dialog->setAttribute(Qt::WA_DeleteOnClose);
    settings_dialog->open();
}

void QuelmClientGUI::click_settings_button_shift() {
    desktop_->open_folder(core->os, platform::path_to_utf8(core->backup_dir));
}

void QuelmClientGUI::click_web_button(const std::string& url) {
    desktop_->open_url(url);
}
