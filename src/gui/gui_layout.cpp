/*
 * Builds the main window's widgets and lays them out. build_widgets makes the fonts, loads every
 * picture through picture (sized for the screen's pixel ratio), and creates the two addon panels,
 * the bottom bar's buttons and the status label. Then place_widgets puts them into grids through
 * GridSlot objects kept in fixed_slots_, and set_keyboard_order chains the Tab order and adds the
 * backups-folder shortcut. The findings button and the panels must exist before those two steps,
 * which both use them. Each click handler runs through guarded under its own name, and panel maps
 * an addon name to its panel.
 */
#include <QDate>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>

#include <stdexcept>

#include "gui/focus_ring.h"
#include "gui/icon_button.h"
#include "gui/live_label.h"
#include "gui/quelm_client_gui.h"
#include "gui/theme.h"
#include "gui/web_links.h"

namespace {

// The margins are taken in the order left, right, top, bottom and handed to QMargins in its own
// order. For example, at(1, 0, 1, 8, 16, 16, 16) gives left 8, top 16, right 16, bottom 16.
Placement at(int column, int row, int span, int left, int right, int top, int bottom,
             bool stick_left = false, bool stick_right = false) {
    return Placement{column,     row,        span, QMargins(left, top, right, bottom),
                     stick_left, stick_right};
}

// Read from the local date when the widgets are built; it feeds the first status line.
int current_year() {
    return QDate::currentDate().year();
}

// A text button of the bottom bar: no frame until hovered, the pointing hand, keyboard focus.
QPushButton* bar_text_button(QWidget* bar, const QString& text, const QString& name,
                             const QFont& font, const QString& tip) {
    auto* button = new QPushButton(text, bar);
    button->setObjectName(name);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setToolTip(tip);
    button->setStyleSheet(theme::bar_button_style());
    return button;
}

// Zero margins and spacing, so that the gaps come only from each placement's margins.
QGridLayout* bare_grid(QWidget* parent) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

}  // namespace

QPixmap QuelmClientGUI::picture(const char* file, int width, int height) const {
    // Above 100 % the "@2x" file is the source, so that a picture is only ever made smaller
    // (125 %, 150 %) or shown as it is (200 %), never blown up from the small one.
    const qreal ratio = devicePixelRatioF();
    QString path = media_path_ + "/" + file;
    if (ratio > 1.0) {
        QString large = path;
        large.insert(large.lastIndexOf('.'), QStringLiteral("@2x"));
        if (QFile::exists(large)) {
            path = large;
        }
    }
    QPixmap loaded(path);
    // A missing or unreadable file throws, so the window is never built with a missing picture.
    if (loaded.isNull()) {
        throw std::runtime_error("cannot load the picture " + std::string(file));
    }
    // The wanted size is in device pixels, which is the logical size times the ratio.
    const QSize wanted = QSize(width, height) * ratio;
    if (loaded.size() != wanted) {
        loaded = loaded.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Without the ratio tag, Qt would lay the pixmap out at its device-pixel size.
    loaded.setDevicePixelRatio(ratio);
    return loaded;
}

// Only these two names exist; any other name throws, so every overview's name must be one of them.
AddonPanel* QuelmClientGUI::panel(const std::string& name) const {
    if (name == "Tavro") {
        return tavro;
    }
    if (name == "Quelm") {
        return quelm;
    }
    throw std::invalid_argument("no addon named " + name);
}

void QuelmClientGUI::build_panels(QWidget* central, const QPixmap& tavro_logo,
                                  const QPixmap& quelm_logo, const AddonPanel::Look& look) {
    const std::string site(web_links::site_base_url);
    // The changelog addresses are the site base followed by each addon's own page anchor.
    tavro = new AddonPanel("Tavro", tavro_logo, look, site + "/tavro#changelog", central);
    quelm = new AddonPanel("Quelm", quelm_logo, look, site + "/quelm#changelog", central);
    // The name and the address are captured by value, so each handler knows which panel it belongs
    // to.
    for (AddonPanel* addon : {tavro, quelm}) {
        const std::string name = addon->name();
        connect(addon->button, &QPushButton::clicked, this,
                [this, name] { guarded("click_addon_button", [&] { click_addon_button(name); }); });
        connect(addon->delete_button, &QPushButton::clicked, this, [this, name] {
            guarded("click_delete_button", [&] { click_delete_button(name); });
        });
        connect(addon->changelog_button, &QPushButton::clicked, this,
                [this, url = addon->changelog_url()] {
                    guarded("click_web_button", [&] { click_web_button(url); });
                });
    }
}

void QuelmClientGUI::build_widgets() {
    // app_font is the window's font made bold; label_font is a separate 18-point bold font for the
    // panels.
    app_font = theme::sans_font(font(), core->os);
    app_font.setBold(true);
    label_font = theme::sans_font(QFont(), core->os);
    label_font.setPointSize(18);
    label_font.setBold(true);

    const QPixmap tavro_logo = picture("logo-tavro.png", 256, 128);
    const QPixmap quelm_logo = picture("logo-quelm.png", 256, 128);
    const QPixmap patreon_icon = picture("patreon-dark.png", 16, 16);
    const QPixmap discord_icon = picture("discord-dark.png", 32, 16);
    const QPixmap settings_icon = picture("settings-dark.png", 16, 16);
    const QPixmap info_icon = picture("info-dark.png", 16, 16);
    const QPixmap trashcan_icon = picture("trashcan-dark.png", 16, 16);
    // Both panels share one look, built from these fonts and icons.
    const AddonPanel::Look look{app_font, label_font, trashcan_icon, info_icon};

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    setCentralWidget(central);
    setStyleSheet(QString::fromUtf8(theme::tooltip_style()) + theme::dialog_style());
    // Qt shows tooltips only in the active window; a hover over the window shows them anyway.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // window_grid_ has to exist before build_panels and place_widgets, which fill it.
    window_grid_ = bare_grid(central);

    build_panels(central, tavro_logo, quelm_logo, look);
    bottom_container = new QWidget(central);
    bottom_container->setObjectName(QStringLiteral("bottom_container"));

    settings_button =
        icon_button(bottom_container, settings_icon, 16, 16, true, "Choose the game installation");
    settings_button->setObjectName(QStringLiteral("settings_button"));
    // Its actions are bound to the press itself (see eventFilter), not to a click.
    settings_button->installEventFilter(this);
    // The tooltip stays empty until the clients are known; get_addon_status and clear_addon_status
    // fill it in.
    settings_tooltip.attach(settings_button);
    settings_tooltip.set_text("");

    // Text buttons, so that a player sees where the backups and the settings are; their Alt key
    // and Tab reach them.
    backups_button = bar_text_button(
        bottom_container, QStringLiteral("&Backups…"), QStringLiteral("backups_button"), app_font,
        QStringLiteral("See what changed in your settings (WTF) since a daily backup, and restore "
                       "them"));
    connect(backups_button, &QPushButton::clicked, this,
            [this] { guarded("click_backups_button", [this] { click_backups_button(); }); });
    preferences_button = bar_text_button(
        bottom_container, QStringLiteral("&Settings…"), QStringLiteral("preferences_button"),
        app_font,
        QStringLiteral("Update addons automatically, keep running in the notification area, start "
                       "with the system"));
    connect(preferences_button, &QPushButton::clicked, this, [this] {
        guarded("click_preferences_button", [this] { click_preferences_button(); });
    });

    discord_button = icon_button(bottom_container, discord_icon, 32, 16, true, "Discord community",
                                 std::string(web_links::community_chat_url));
    discord_button->setObjectName(QStringLiteral("discord_button"));
    connect(discord_button, &QPushButton::clicked, this, [this] {
        guarded("click_web_button",
                [this] { click_web_button(std::string(web_links::community_chat_url)); });
    });

    patreon_button = icon_button(bottom_container, patreon_icon, 16, 16, true, "Patreon page",
                                 std::string(web_links::patreon_page_url));
    patreon_button->setObjectName(QStringLiteral("patreon_button"));
    connect(patreon_button, &QPushButton::clicked, this, [this] {
        guarded("click_web_button",
                [this] { click_web_button(std::string(web_links::patreon_page_url)); });
    });

    // Created after the Discord button so that it lies above it; clicks pass through it to
    // the icon underneath.
    status_label = new LiveLabel(bottom_container);
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setFont(app_font);
    status_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    status_label->setAccessibleDescription(QStringLiteral("Status"));
    status_string.bind(status_label, true);
    // This first status line gives way to any later status.
    status_string.set("\u00a9 " + std::to_string(current_year()) + " Quelm. All rights reserved.");

    // Created here because place_widgets and set_keyboard_order both use this button.
    build_settings_findings_button(central);
    place_widgets();
    set_keyboard_order();
    focus_ring_ = new FocusRing(central);
}

void QuelmClientGUI::set_keyboard_order() {
    // Reading order: the Tavro panel, the Quelm panel, then the bar's own controls before the
    // links that leave the program.
    QWidget* const order[] = {tavro->changelog_button,  tavro->button,  tavro->delete_button,
                              quelm->changelog_button,  quelm->button,  quelm->delete_button,
                              settings_findings_button, backups_button, preferences_button,
                              settings_button,          patreon_button, discord_button};
    // Chains the widgets pairwise: twelve widgets take eleven setTabOrder calls, each linking one
    // to the next.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    // The settings icon's Shift+click from the keyboard: the backups folder.
    auto* backups_folder = new QShortcut(backups_folder_keys(), this);
    // The shortcut works only while the settings icon is enabled, the same condition under which
    // its Shift+click would work.
    connect(backups_folder, &QShortcut::activated, this, [this] {
        if (settings_button->isEnabled()) {
            guarded("click_settings_button_shift", [this] { click_settings_button_shift(); });
        }
    });
}

void QuelmClientGUI::place_widgets() {
    auto fixed = [this](QGridLayout* grid, QWidget* widget, const Placement& placement) {
        // Each GridSlot is owned by fixed_slots_, so it lives as long as the window does.
        auto& slot = *fixed_slots_.emplace_back(std::make_unique<GridSlot>());
        slot.attach(grid, widget);
        slot.place(placement);
    };

    // Every grid keeps its cells at their natural size and leaves the spare room at the bottom
    // and the right, so nothing stretches unless a table says so.
    window_grid_->setRowStretch(2, 1);
    // Row 2 and column 2 take the spare room. Column 2 holds nothing, and row 2 holds only the
    // findings button.
    window_grid_->setColumnStretch(2, 1);
    fixed(window_grid_, tavro, at(0, 0, 1, 16, 8, 16, 16));
    fixed(window_grid_, quelm, at(1, 0, 1, 8, 16, 16, 16));
    // The bottom bar spans both panel columns and sticks to both sides.
    fixed(window_grid_, bottom_container, at(0, 1, 2, 9, 9, 0, 0, true, true));
    fixed(window_grid_, settings_findings_button, at(0, 2, 2, 16, 16, 6, 0, true));

    bottom_grid_ = bare_grid(bottom_container);
    // Column 1 takes the spare width of the bar, which keeps the text buttons and the settings
    // icon at the right edge.
    bottom_grid_->setColumnStretch(1, 2);
    fixed(bottom_grid_, patreon_button, at(0, 0, 1, 0, 0, 0, 0, true));
    fixed(bottom_grid_, discord_button, at(1, 0, 1, 0, 0, 0, 0, true));
    // The status label shares its cell with the Discord button; being created later, it lies on
    // top of it.
    fixed(bottom_grid_, status_label, at(1, 0, 1, 0, 0, 0, 0));
    fixed(bottom_grid_, backups_button, at(2, 0, 1, 0, 0, 0, 0, false, true));
    // The 8-pixel right margin separates the text buttons from the settings icon.
    fixed(bottom_grid_, preferences_button, at(3, 0, 1, 0, 8, 0, 0, false, true));
    fixed(bottom_grid_, settings_button, at(4, 0, 1, 0, 0, 0, 0, false, true));
}
