#include <QPushButton>

#include <algorithm>
#include <map>

#include "base/log.h"
#include "game/addons.h"
#include "gui/live_label.h"
#include "gui/quelm_client_gui.h"
#include "gui/theme.h"

namespace {

const char* const settings_tooltip_head =
    "Click to change the selected WoW installation path.\n"
    "Shift + Click or Ctrl + Shift + B to open directory containing WTF backups.\n"
    "\n"
    "Currently selected installation path contains the following client flavors:";

std::string without_trailing_whitespace(std::string text) {
    const auto end = text.find_last_not_of(" \t\r\n\f\v");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

Placement main_button_placement(AddonStatus overall) {
    if (overall == 2) {
        return Placement{0, 2, 3, QMargins(0, 15, 0, 15)};
    }
    return Placement{1, 2, 1, QMargins(0, 15, 0, 15)};
}

const Placement delete_button_placement{2, 2, 1, QMargins(10, 0, 10, 0), false, true};

}  // namespace

void QuelmClientGUI::get_addon_status() {
    const auto catalogue = core->api_payload();
    if (!catalogue) {
        // The catalogue was emptied (Development mode toggled) after this message was posted;
        // the refresh that did it brings a fresh evaluation.
        qlog::warning("No catalogue to evaluate the addons against.");
        return;
    }

    std::map<std::string, Version> local_version;
    std::map<std::string, Version> remote_version;
    std::map<std::string, std::string> tooltip_text;
    for (const auto& name : addon_names) {
        addon_status[name].reset();
        local_version[name] = Version();
        remote_version[name] = Version();
    }
    tavro_delete_slot_.remove();
    quelm_delete_slot_.remove();
    tavro_tooltip.set_text("");
    quelm_tooltip.set_text("");
    std::string settings_text = settings_tooltip_head;

    for (const auto& client : core->wow_clients) {
        const std::string shown = flavor_display_name(client->client_flavor);
        settings_text += "\n" + shown;
        for (const auto& name : addon_names) {
            const Version& remote = catalogue->at(name).version;
            const auto installed = client->addons.find(name);
            AddonStatus status = 2;
            if (installed != client->addons.end() && installed->second) {
                const Version& version = *installed->second;
                status = remote > version ? 1 : 0;
                if (version > local_version[name]) {
                    local_version[name] = version;
                }
            }
            static const char* const words[] = {"Up-to-date", "Update available", "Not installed"};
            tooltip_text[name] += shown + ": " + words[status] + "\n";
            addon_status[name][shown] = status;
        }
    }
    settings_tooltip.set_text(settings_text);

    for (const auto& name : addon_names) {
        AddonWidgets widgets = widgets_of(name);
        FlavorStatuses& statuses = addon_status[name];
        remote_version[name] = catalogue->at(name).version;

        AddonStatus overall = 2;
        if (statuses.entries().size() > 1) {
            overall = -1;
            for (const auto& [key, status] : statuses.entries()) {
                overall = std::max(overall, status);
            }
        }
        statuses["Global"] = overall;
        const bool equal = std::all_of(statuses.entries().begin(), statuses.entries().end(),
                                       [&](const auto& entry) { return entry.second == overall; });

        widgets.tooltip.set_text(tooltip_text[name]);
        if (equal) {
            widgets.tooltip.hide();
        } else {
            widgets.tooltip.set_text(without_trailing_whitespace(tooltip_text[name]));
            widgets.tooltip.show();
        }

        const Version& local = local_version[name];
        const Version& remote = remote_version[name];
        if (overall == 2) {
            widgets.version.set(remote.display());
        } else {
            widgets.delete_slot.place(delete_button_placement);
            if (overall == 0) {
                widgets.version.set(local.display());
            } else if (local.major() == 0) {
                widgets.version.set("Unknown -> " + remote.display());
            } else {
                widgets.version.set(local.display() + " -> " + remote.display());
            }
        }
        widgets.button_slot.place(main_button_placement(overall));

        qlog::info(name + " status: " + std::to_string(overall));
        set_button_status(widgets.button, overall, equal);
        name_main_button(widgets.button, name, overall);
        tell_addon_status(name, widgets);
    }
}

void QuelmClientGUI::tell_addon_status(const std::string& name, const AddonWidgets& widgets) {
    // The version label speaks for the addon: its name, the button's face and the versions.
    const QString face = widgets.button->text().trimmed();
    const QString spoken = QString::fromStdString(name) + ": " + face + ", " +
                           QString::fromStdString(widgets.version.get());
    auto* label = static_cast<LiveLabel*>(widgets.version_label);
    if (label->accessibleName() != spoken) {
        label->setAccessibleName(spoken);
        label->announce();
    }
}

void QuelmClientGUI::clear_addon_status() {
    for (const auto& name : addon_names) {
        AddonWidgets widgets = widgets_of(name);
        addon_status[name].reset();
        widgets.delete_slot.remove();
        widgets.button_slot.place(main_button_placement(0));
        widgets.button->setText(QStringLiteral(" "));
        widgets.button->setStyleSheet(theme::main_button_style(theme::text_colour));
        widgets.button->setProperty("status_colour", QVariant());
        widgets.version.set("");
        widgets.version_label->setAccessibleName(QString());
        widgets.tooltip.set_text("");
        widgets.tooltip.show();
        name_main_button(widgets.button, name, -1);
    }
    settings_tooltip.set_text(settings_tooltip_head);
}

void QuelmClientGUI::set_button_status(QPushButton* button, AddonStatus status, bool equal) {
    const char* colour = nullptr;
    const char* text = nullptr;
    switch (status) {
        case 0:
            colour = theme::up_to_date_colour;
            text = "Up-to-date";
            break;
        case 1:
            colour = theme::update_available_colour;
            text = "Update available";
            break;
        case 2:
            colour = theme::not_installed_colour;
            text = "Not installed";
            break;
        default:
            return;
    }
    const QString suffix = equal ? QString() : QStringLiteral(" [!]");
    button->setText(QString::fromUtf8(text) + suffix);
    // The same colour while disabled, so the status stays readable during an installation.
    button->setStyleSheet(theme::main_button_style(colour));
    button->setProperty("status_colour", QString::fromUtf8(colour));
}

void QuelmClientGUI::name_main_button(QPushButton* button, const std::string& name,
                                      AddonStatus status) {
    static const char* const actions[] = {"Reinstall ", "Update ", "Install "};
    const std::string action = status >= 0 && status <= 2 ? actions[status] : "";
    button->setAccessibleName(QString::fromStdString(action + name));
}

QKeySequence QuelmClientGUI::backups_folder_keys() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B);
}
