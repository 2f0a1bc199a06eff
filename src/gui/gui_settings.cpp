/*
 * Keeps the program's system entries, the start-up entry and the applications menu entry, pointing
 * at the current executable and in step with the stored setting. It also gives the settings dialog
 * its hooks. application_icon_png reads the icon from the resources into a byte string whenever an
 * entry needs one. keep_system_entries repairs the entries, logs any failure instead of passing it
 * on, then adopts the system's start-up state into the player setting.
 */
#include <QBuffer>
#include <QFile>

#include <stdexcept>
#include <string>

#include "base/log.h"
#include "core/system_entries.h"
#include "gui/quelm_client_gui.h"

std::string QuelmClientGUI::application_icon_png() {
    QFile file(QStringLiteral(":/Media/logo-app.png"));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot load the picture logo-app.png");
    }
    const QByteArray bytes = file.readAll();
    // Copied with an explicit length, so zero bytes inside the PNG data are kept.
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

void QuelmClientGUI::keep_system_entries() {
    // An entry of a program that was moved names the old place: it follows the executable.
    try {
        // A failure is only logged, so the start-up state below is still read.
        system_entries_->repair(executable_, application_icon_png());
    } catch (const std::exception& failure) {
        qlog::warning(std::string("A system entry could not be brought up to date: ") +
                      failure.what());
    }
    // The system's own tools may have taken the start-up entry away: the setting follows them.
    const bool starts = system_entries_->starts_with_system();
    // When the two disagree, the system's state wins and is written back into the setting.
    if (core->player_setting(player_setting::start_with_system) != starts) {
        qlog::info(std::string("Start with the system is ") + (starts ? "on" : "off") +
                   " as the system holds it");
        core->set_player_setting(player_setting::start_with_system, starts);
    }
}

SettingsDialog::Hooks QuelmClientGUI::settings_hooks() {
    SettingsDialog::Hooks hooks;
    hooks.start_with_system = {
        [this] { return system_entries_->starts_with_system(); },
        [this](bool on) { system_entries_->set_start_with_system(on, executable_); }};
    // The menu hook exists only where the system has an applications menu.
    if (system_entries_->has_applications_menu()) {
        hooks.applications_menu = {[this] { return system_entries_->in_applications_menu(); },
                                   [this](bool on) {
                                       system_entries_->set_in_applications_menu(
                                           on, executable_, application_icon_png());
                                   }};
    }
    hooks.tray_available = tray_available();
    // Every change made in the dialog goes through the same path as a change from the tray menu.
    hooks.changed = [this] { player_settings_changed(); };
    return hooks;
}
