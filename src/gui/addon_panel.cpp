/*
 * Builds one addon's panel in a grid and repaints it from an evaluated overview. The constructor
 * creates the logo, version label, main button, trash-can and changelog icon, and names each
 * widget from the lower-cased addon name. place() then lays them out, finding the logo again by
 * that object name. show_overview turns the overview into tooltip lines, the version text, the
 * main button's text, colour and position, and the trash-can's presence, then tell_status
 * announces the result when the spoken text changed. clear returns the panel to its unevaluated
 * look.
 */
#include "gui/addon_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "core/addon_session.h"
#include "gui/icon_button.h"
#include "gui/live_label.h"
#include "gui/theme.h"

namespace {

// Takes margins as left, right, top, bottom, but QMargins wants left, top, right, bottom, so the
// call reorders them. The sixth Placement field is always false here, while
// delete_button_placement sets it true.
Placement at(int column, int row, int span, int left, int right, int top, int bottom,
             bool stick_left = false) {
    return Placement{column, row, span, QMargins(left, top, right, bottom), stick_left, false};
}

// With no install there is no trash-can, so the button spans all three columns from column 0.
// Otherwise it takes only the middle column, leaving column 2 to the trash-can.
Placement main_button_placement(AddonStatus overall) {
    if (overall == AddonStatus::not_installed) {
        return Placement{0, 2, 3, QMargins(0, 15, 0, 15)};
    }
    return Placement{1, 2, 1, QMargins(0, 15, 0, 15)};
}

const Placement delete_button_placement{2, 2, 1, QMargins(10, 0, 10, 0), false, true};

// Unknown, and any value outside the three named cases, gives an empty word.
const char* status_word(AddonStatus status) {
    switch (status) {
        case AddonStatus::up_to_date:
            return "Up-to-date";
        case AddonStatus::update_available:
            return "Update available";
        case AddonStatus::not_installed:
            return "Not installed";
        case AddonStatus::unknown:
            break;
    }
    return "";
}

// An empty or all-whitespace text gives npos, so everything from 0 is erased; "A\nB\n" becomes
// "A\nB".
std::string without_trailing_whitespace(std::string text) {
    const auto end = text.find_last_not_of(" \t\r\n\f\v");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// "v13.80", "v13.70 -> v13.80", "Unknown -> v13.80".
std::string version_text(const AddonOverview& overview) {
    // Without a known installed version, only the available version is shown.
    if (overview.overall == AddonStatus::not_installed || !overview.installed) {
        return overview.available.display();
    }
    if (overview.overall == AddonStatus::up_to_date) {
        return overview.installed->display();
    }
    // An installed version whose major part is 0 is written as Unknown rather than in its display
    // form.
    const std::string from =
        overview.installed->major() == 0 ? "Unknown" : overview.installed->display();
    return from + " -> " + overview.available.display();
}

}  // namespace

AddonPanel::AddonPanel(const std::string& name, const QPixmap& logo_picture, const Look& look,
                       const std::string& changelog_url, QWidget* parent)
    : PanelFrame(parent), name_(name), changelog_url_(changelog_url) {
    // place() looks the logo up by the name built from this lower-cased text, so both must use the
    // same rule.
    const QString lower = QString::fromStdString(name).toLower();
    setObjectName(lower + "_container");

    auto* logo = new QLabel(this);
    logo->setObjectName(lower + "_logo");
    logo->setPixmap(logo_picture);
    logo->setFixedSize(256, 128);
    logo->setAccessibleName(QString::fromStdString(name));

    version_label = new LiveLabel(this);
    version_label->setObjectName(lower + "_version_label");
    version_label->setFont(look.label_font);
    version.bind(version_label);
    // The label starts empty until the first overview arrives.
    version.set("");

    button = new QPushButton(QStringLiteral(" "), this);
    button->setObjectName(lower + "_button");
    button->setFont(look.button_font);
    button->setStyleSheet(theme::main_button_style(theme::text_colour));
    button->setCursor(Qt::PointingHandCursor);
    // With the unknown status no action word applies, so the button's accessible name is just the
    // addon name.
    name_main_button(button, name, AddonStatus::unknown);

    delete_button =
        icon_button(this, look.trashcan, 16, 16, false, "Remove " + name + " from every flavor");
    delete_button->setObjectName(lower + "_delete_button");
    // Starts hidden; it is attached to the grid in place() but only positioned by show_overview.
    delete_button->hide();

    changelog_button =
        icon_button(this, look.info, 16, 16, false, name + " changelog", changelog_url);
    changelog_button->setObjectName(lower + "_changelog_button");

    tooltip.attach(button);
    tooltip.set_text("");
    // Must run last, because it uses the widget pointers set above and finds the logo by its
    // object name.
    place();
}

AddonPanel::~AddonPanel() = default;

void AddonPanel::place() {
    // Constructing the layout with this panel as parent makes it the panel's layout.
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(0);
    auto fixed = [this](QWidget* widget, const Placement& placement) {
        // unique_ptr keeps each GridSlot at a stable address while fixed_slots_ grows, and the
        // vector keeps them alive as long as the panel.
        auto& slot = *fixed_slots_.emplace_back(std::make_unique<GridSlot>());
        slot.attach(grid_, widget);
        slot.place(placement);
    };
    const QString lower = QString::fromStdString(name_).toLower();
    fixed(findChild<QLabel*>(lower + "_logo"), at(0, 0, 3, 15, 15, 15, 15));
    fixed(version_label, at(0, 1, 3, 0, 0, 0, 0));
    fixed(changelog_button, at(0, 2, 1, 10, 10, 0, 0, true));
    button_slot_.attach(grid_, button);
    // Default spot in the middle column until an overview chooses the button's placement.
    button_slot_.place(at(1, 2, 1, 0, 0, 15, 15));
    // Placed by show_overview while the addon is installed.
    delete_slot_.attach(grid_, delete_button);
    // The outer columns are equally wide, so the main button sits in the middle of the panel
    // whether the trash-can is shown or not.
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(2, 1);
}

void AddonPanel::show_overview(const AddonOverview& overview) {
    std::string lines;
    for (const auto& flavor : overview.flavors) {
        // One line per flavor, such as "<shown>: Up-to-date", each ending in a newline.
        lines += flavor.shown + ": " + status_word(flavor.status) + "\n";
    }
    // When the flavors agree, the text is kept as built but the tooltip hidden. When they differ,
    // the trailing newline is trimmed and the tooltip shown.
    if (overview.equal) {
        tooltip.set_text(lines);
        tooltip.hide();
    } else {
        tooltip.set_text(without_trailing_whitespace(lines));
        tooltip.show();
    }
    version.set(version_text(overview));
    if (overview.overall == AddonStatus::not_installed) {
        delete_slot_.remove();
    } else {
        delete_slot_.place(delete_button_placement);
    }
    // The button's placement depends on whether the trash-can column is in use, which was decided
    // just above.
    button_slot_.place(main_button_placement(overview.overall));
    set_button_status(button, overview.overall, overview.equal);
    name_main_button(button, name_, overview.overall);
    // Runs last because it reads the button text and the version set just before.
    tell_status();
}

void AddonPanel::tell_status() {
    // The version label speaks for the addon: its name, the button's face and the versions.
    const QString face = button->text().trimmed();
    const QString spoken =
        QString::fromStdString(name_) + ": " + face + ", " + QString::fromStdString(version.get());
    // Announcing only on change keeps a repeated identical overview silent.
    if (version_label->accessibleName() != spoken) {
        version_label->setAccessibleName(spoken);
        version_label->announce();
    }
}

void AddonPanel::clear() {
    delete_slot_.remove();
    button_slot_.place(main_button_placement(AddonStatus::up_to_date));
    button->setText(QStringLiteral(" "));
    button->setStyleSheet(theme::main_button_style(theme::text_colour));
    button->setProperty("status_colour", QVariant());
    version.set("");
    // Emptying the accessible name makes the next tell_status announce again, even when the same
    // text returns.
    version_label->setAccessibleName(QString());
    tooltip.set_text("");
    tooltip.show();
    name_main_button(button, name_, AddonStatus::unknown);
}

// Unknown or any other status returns before the button is touched, leaving its previous face.
void AddonPanel::set_button_status(QPushButton* button, AddonStatus status, bool equal) {
    const char* colour = nullptr;
    switch (status) {
        case AddonStatus::up_to_date:
            colour = theme::up_to_date_colour;
            break;
        case AddonStatus::update_available:
            colour = theme::update_available_colour;
            break;
        case AddonStatus::not_installed:
            colour = theme::not_installed_colour;
            break;
        default:
            return;
    }
    const QString suffix = equal ? QString() : QStringLiteral(" [!]");
    button->setText(QString::fromUtf8(status_word(status)) + suffix);
    // The same colour while disabled, so the status stays readable during an installation.
    button->setStyleSheet(theme::main_button_style(colour));
    // The colour is also kept as the status_colour property, which clear resets to an invalid
    // value.
    button->setProperty("status_colour", QString::fromUtf8(colour));
}

void AddonPanel::name_main_button(QPushButton* button, const std::string& name,
                                  AddonStatus status) {
    const char* action = "";
    switch (status) {
        case AddonStatus::up_to_date:
            action = "Reinstall ";
            break;
        case AddonStatus::update_available:
            action = "Update ";
            break;
        case AddonStatus::not_installed:
            action = "Install ";
            break;
        case AddonStatus::unknown:
            break;
    }
    // Examples are "Update <name>" or "Install <name>"; unknown adds no prefix.
    button->setAccessibleName(QString::fromStdString(action + name));
}
