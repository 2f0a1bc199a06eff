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
#include "gui/live_label.h"
#include "gui/panel_frame.h"
#include "gui/quelm_client_gui.h"
#include "gui/theme.h"
#include "gui/web_links.h"

namespace {

Placement at(int column, int row, int span, int left, int right, int top, int bottom,
             bool stick_left = false, bool stick_right = false) {
    return Placement{column,     row,        span, QMargins(left, top, right, bottom),
                     stick_left, stick_right};
}

int current_year() {
    return QDate::currentDate().year();
}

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
    if (loaded.isNull()) {
        throw std::runtime_error("cannot load the picture " + std::string(file));
    }
    const QSize wanted = QSize(width, height) * ratio;
    if (loaded.size() != wanted) {
        loaded = loaded.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    loaded.setDevicePixelRatio(ratio);
    return loaded;
}

QPushButton* QuelmClientGUI::icon_button(QWidget* parent, const QPixmap& icon, int width,
                                         int height, bool flush, const std::string& accessible_name,
                                         const std::string& description) {
    auto* button = new QPushButton(parent);
    button->setIcon(QIcon(icon));
    button->setIconSize({width, height});
    // The icon buttons of the bottom bar have no spacing around their picture; the panels'
    // icons keep a little.
    const int spacing = flush ? 0 : 2;
    button->setFixedSize(width + 2 * spacing, height + 2 * spacing);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; padding: %1px; }")
            .arg(spacing));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAccessibleName(QString::fromStdString(accessible_name));
    button->setAccessibleDescription(QString::fromStdString(description));
    return button;
}

QLabel* QuelmClientGUI::version_label(const char* lower) const {
    QFrame* panel = QString::fromLatin1(lower) == "tavro" ? tavro_container : quelm_container;
    return panel->findChild<QLabel*>(QString::fromLatin1(lower) + "_version_label");
}

QuelmClientGUI::AddonWidgets QuelmClientGUI::widgets_of(const std::string& name) {
    if (name == "Tavro") {
        return {tavro_button, tavro_delete_button,    tavro_changelog_button, tavro_tooltip,
                tavro_string, version_label("tavro"), tavro_button_slot_,     tavro_delete_slot_};
    }
    if (name == "Quelm") {
        return {quelm_button, quelm_delete_button,    quelm_changelog_button, quelm_tooltip,
                quelm_string, version_label("quelm"), quelm_button_slot_,     quelm_delete_slot_};
    }
    throw std::invalid_argument("no addon named " + name);
}

void QuelmClientGUI::build_widgets() {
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

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    setCentralWidget(central);
    setStyleSheet(QString::fromUtf8(theme::tooltip_style()) + theme::dialog_style());
    // Qt shows tooltips only in the active window; a hover over the window shows them anyway.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    window_grid_ = bare_grid(central);

    tavro_container = new PanelFrame(central);
    tavro_container->setObjectName(QStringLiteral("tavro_container"));
    quelm_container = new PanelFrame(central);
    quelm_container->setObjectName(QStringLiteral("quelm_container"));
    bottom_container = new QWidget(central);
    bottom_container->setObjectName(QStringLiteral("bottom_container"));

    struct Panel {
        const char* name;
        QFrame* container;
        const QPixmap& logo;
        BoundText& version;
        QPushButton*& button;
        QPushButton*& delete_button;
        QPushButton*& changelog_button;
        ToolTip& tooltip;
        std::string_view changelog;
    };
    const std::string site(web_links::site_base_url);
    for (Panel panel :
         {Panel{"Tavro", tavro_container, tavro_logo, tavro_string, tavro_button,
                tavro_delete_button, tavro_changelog_button, tavro_tooltip, "/tavro#changelog"},
          Panel{"Quelm", quelm_container, quelm_logo, quelm_string, quelm_button,
                quelm_delete_button, quelm_changelog_button, quelm_tooltip, "/quelm#changelog"}}) {
        const std::string name = panel.name;
        const QString lower = QString::fromStdString(name).toLower();

        auto* logo = new QLabel(panel.container);
        logo->setObjectName(lower + "_logo");
        logo->setPixmap(panel.logo);
        logo->setFixedSize(256, 128);
        logo->setAccessibleName(QString::fromStdString(name));

        auto* version_label = new LiveLabel(panel.container);
        version_label->setObjectName(lower + "_version_label");
        version_label->setFont(label_font);
        panel.version.bind(version_label);
        panel.version.set("");

        panel.button = new QPushButton(QStringLiteral(" "), panel.container);
        panel.button->setObjectName(lower + "_button");
        panel.button->setFont(app_font);
        panel.button->setStyleSheet(theme::main_button_style(theme::text_colour));
        panel.button->setCursor(Qt::PointingHandCursor);
        name_main_button(panel.button, name, -1);
        connect(panel.button, &QPushButton::clicked, this,
                [this, name] { guarded("click_addon_button", [&] { click_addon_button(name); }); });

        panel.delete_button = icon_button(panel.container, trashcan_icon, 16, 16, false,
                                          "Remove " + name + " from every flavor");
        panel.delete_button->setObjectName(lower + "_delete_button");
        panel.delete_button->hide();
        connect(panel.delete_button, &QPushButton::clicked, this, [this, name] {
            guarded("click_delete_button", [&] { click_delete_button(name); });
        });

        const std::string changelog_url = site + std::string(panel.changelog);
        panel.changelog_button = icon_button(panel.container, info_icon, 16, 16, false,
                                             name + " changelog", changelog_url);
        panel.changelog_button->setObjectName(lower + "_changelog_button");
        connect(panel.changelog_button, &QPushButton::clicked, this, [this, changelog_url] {
            guarded("click_web_button", [&] { click_web_button(changelog_url); });
        });

        panel.tooltip.attach(panel.button);
        panel.tooltip.set_text("");
    }

    settings_button =
        icon_button(bottom_container, settings_icon, 16, 16, true, "Choose the game installation");
    settings_button->setObjectName(QStringLiteral("settings_button"));
    // Its actions are bound to the press itself (see eventFilter), not to a click.
    settings_button->installEventFilter(this);
    settings_tooltip.attach(settings_button);
    settings_tooltip.set_text("");

    // A text button, so that a player sees where the backups are; Alt+B and Tab reach it.
    backups_button = new QPushButton(QStringLiteral("&Backups…"), bottom_container);
    backups_button->setObjectName(QStringLiteral("backups_button"));
    backups_button->setFont(app_font);
    backups_button->setCursor(Qt::PointingHandCursor);
    backups_button->setFocusPolicy(Qt::StrongFocus);
    backups_button->setToolTip(
        QStringLiteral("See what changed in your settings (WTF) since a daily backup, and restore "
                       "them"));
    backups_button->setStyleSheet(theme::bar_button_style());
    connect(backups_button, &QPushButton::clicked, this,
            [this] { guarded("click_backups_button", [this] { click_backups_button(); }); });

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
    status_string.set("\u00a9 " + std::to_string(current_year()) + " Quelm. All rights reserved.");

    place_widgets();
    set_keyboard_order();
    focus_ring_ = new FocusRing(central);
}

void QuelmClientGUI::set_keyboard_order() {
    // Reading order: the Tavro panel, the Quelm panel, then the bar's own controls before the
    // links that leave the program.
    QWidget* const order[] = {tavro_changelog_button, tavro_button,    tavro_delete_button,
                              quelm_changelog_button, quelm_button,    quelm_delete_button,
                              backups_button,         settings_button, patreon_button,
                              discord_button};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    // The settings icon's Shift+click from the keyboard: the backups folder.
    auto* backups_folder = new QShortcut(backups_folder_keys(), this);
    connect(backups_folder, &QShortcut::activated, this, [this] {
        if (settings_button->isEnabled()) {
            guarded("click_settings_button_shift", [this] { click_settings_button_shift(); });
        }
    });
}

void QuelmClientGUI::place_widgets() {
    auto fixed = [this](QGridLayout* grid, QWidget* widget, const Placement& placement) {
        auto& slot = *fixed_slots_.emplace_back(std::make_unique<GridSlot>());
        slot.attach(grid, widget);
        slot.place(placement);
    };

    // Every grid keeps its cells at their natural size and leaves the spare room at the bottom
    // and the right, so nothing stretches unless a table says so.
    window_grid_->setRowStretch(2, 1);
    window_grid_->setColumnStretch(2, 1);
    fixed(window_grid_, tavro_container, at(0, 0, 1, 16, 8, 16, 16));
    fixed(window_grid_, quelm_container, at(1, 0, 1, 8, 16, 16, 16));
    fixed(window_grid_, bottom_container, at(0, 1, 2, 9, 9, 0, 0, true, true));

    tavro_grid_ = bare_grid(tavro_container);
    quelm_grid_ = bare_grid(quelm_container);
    struct PanelGrid {
        QGridLayout* grid;
        QFrame* container;
        QPushButton* button;
        QPushButton* delete_button;
        QPushButton* changelog_button;
        GridSlot& button_slot;
        GridSlot& delete_slot;
    };
    for (PanelGrid panel :
         {PanelGrid{tavro_grid_, tavro_container, tavro_button, tavro_delete_button,
                    tavro_changelog_button, tavro_button_slot_, tavro_delete_slot_},
          PanelGrid{quelm_grid_, quelm_container, quelm_button, quelm_delete_button,
                    quelm_changelog_button, quelm_button_slot_, quelm_delete_slot_}}) {
        const QString prefix = panel.container == tavro_container ? "tavro" : "quelm";
        fixed(panel.grid, panel.container->findChild<QLabel*>(prefix + "_logo"),
              at(0, 0, 3, 15, 15, 15, 15));
        fixed(panel.grid, panel.container->findChild<QLabel*>(prefix + "_version_label"),
              at(0, 1, 3, 0, 0, 0, 0));
        fixed(panel.grid, panel.changelog_button, at(0, 2, 1, 10, 10, 0, 0, true));
        panel.button_slot.attach(panel.grid, panel.button);
        panel.button_slot.place(at(1, 2, 1, 0, 0, 15, 15));
        // Placed by the status evaluation while the addon is installed.
        panel.delete_slot.attach(panel.grid, panel.delete_button);
        // The outer columns are equally wide, so the main button sits in the middle of the
        // panel whether the trash-can is shown or not.
        panel.grid->setColumnStretch(0, 1);
        panel.grid->setColumnStretch(2, 1);
    }

    bottom_grid_ = bare_grid(bottom_container);
    bottom_grid_->setColumnStretch(1, 2);
    fixed(bottom_grid_, patreon_button, at(0, 0, 1, 0, 0, 0, 0, true));
    fixed(bottom_grid_, discord_button, at(1, 0, 1, 0, 0, 0, 0, true));
    fixed(bottom_grid_, status_label, at(1, 0, 1, 0, 0, 0, 0));
    fixed(bottom_grid_, backups_button, at(2, 0, 1, 0, 8, 0, 0, false, true));
    fixed(bottom_grid_, settings_button, at(3, 0, 1, 0, 0, 0, 0, false, true));
}
