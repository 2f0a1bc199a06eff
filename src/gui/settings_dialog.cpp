/*
 * Builds the dialog of the player's switches: each switch is added as a row with its explanation,
 * then bound to a setter and a reader of the same choice. A tick calls the setter at once and logs
 * it, then re-reads the reader so the box shows what actually holds; a setter that throws has its
 * message shown in an error box. Most choices go to the core's player settings; the log-in entry
 * goes to the system and the core, and the applications-menu entry to the system only.
 */
#include "gui/settings_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <exception>
#include <utility>

#include "base/dialogs.h"
#include "base/log.h"
#include "core/quelm_client.h"
#include "gui/focus_ring.h"
#include "gui/theme.h"

namespace {

// Left margin, in pixels, of each explanation and of the tray reason, so that they stand indented
// beneath their switch.
constexpr int explanation_indent = 26;

}  // namespace

SettingsDialog::SettingsDialog(QWidget* parent, QuelmClient& core, Dialogs& dialogs, Hooks hooks)
    : QDialog(parent), core_(core), dialogs_(dialogs), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("settings_dialog"));
    setWindowTitle(QStringLiteral("Quelm Client - Settings"));
    setStyleSheet(theme::backups_dialog_style());

    // Created before any add_switch call, which appends each row here, so the order of the calls
    // is the order on screen.
    rows_ = new QVBoxLayout(this);
    rows_->setSpacing(4);
    auto_update_box = add_switch(
        QStringLiteral("Update addons &automatically"),
        QStringLiteral("After every check for new versions (at start and every hour), Tavro and "
                       "Quelm are updated where they are installed. A game that is running is "
                       "left alone until it closes."));
    older_backups_box = add_switch(
        QStringLiteral("Keep &weekly and monthly backups"),
        QStringLiteral("Besides the last seven days, keep one backup of each of the last four "
                       "weeks and three months."));
    start_box = add_switch(QStringLiteral("&Start with the system"),
                           QStringLiteral("Quelm Client starts in the notification area when you "
                                          "log in."));
    tray_box = add_switch(
        QStringLiteral("&Keep running in the notification area when the window is closed"),
        QStringLiteral("Closing the window leaves Quelm Client in the notification area; quit it "
                       "from its icon's menu."));
    // Added straight after the tray switch's row so that it appears under it; it is shown only
    // when there is no notification area.
    tray_reason = new QLabel(
        QStringLiteral("Your desktop shows no notification area, so closing the window ends "
                       "Quelm Client."),
        this);
    tray_reason->setObjectName(QStringLiteral("tray_reason"));
    tray_reason->setWordWrap(true);
    tray_reason->setContentsMargins(explanation_indent, 0, 0, 0);
    tray_reason->setStyleSheet(
        QStringLiteral("color: %1;").arg(QString::fromUtf8(theme::update_available_colour)));
    rows_->addWidget(tray_reason);
    menu_box = add_switch(
        QStringLiteral("Add to the applications &menu"),
        QStringLiteral("An entry for Quelm Client where it is now, in your system's menu of "
                       "applications."));
    self_update_box = add_switch(
        QStringLiteral("Check for &new versions of Quelm Client"),
        QStringLiteral("At start, Quelm Client asks whether a newer version of itself is out and "
                       "offers to install it."));

    // Every tick is already applied, so Close only accepts; as the default button it also answers
    // Enter.
    close_button = new QPushButton(QStringLiteral("&Close"), this);
    close_button->setDefault(true);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(close_button);
    rows_->addSpacing(8);
    rows_->addLayout(buttons);
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);

    // Factories that turn one player setting into a setter and a reader for bind; the inner
    // lambdas keep a reference to the setting, not a copy.
    const auto saved = [this](const PlayerSetting& setting) {
        return [this, &setting](bool on) { core_.set_player_setting(setting, on); };
    };
    const auto reading = [this](const PlayerSetting& setting) {
        return [this, &setting] { return core_.player_setting(setting); };
    };
    bind(auto_update_box, saved(player_setting::auto_update), reading(player_setting::auto_update));
    bind(older_backups_box, saved(player_setting::older_backups),
         reading(player_setting::older_backups));
    bind(tray_box, saved(player_setting::keep_in_tray), reading(player_setting::keep_in_tray));
    // The system entry changes first: if its set throws, the core's copy is not written, and the
    // box re-reads the system's is_on, not the core.
    bind(
        start_box,
        [this](bool on) {
            hooks_.start_with_system.set(on);
            core_.set_player_setting(player_setting::start_with_system, on);
        },
        hooks_.start_with_system.is_on);
    // macOS lists the programs of its Applications folder by itself.
    if (hooks_.applications_menu.is_on) {
        bind(menu_box, hooks_.applications_menu.set, hooks_.applications_menu.is_on);
    } else {
        // An empty reader means there is no such menu; the parent is the row from add_switch, so
        // the explanation hides with it.
        menu_box->parentWidget()->hide();
    }
    // Stored inverted: ticking calls set_disable_self_update(false), and the box shows ticked when
    // self-update is not disabled.
    bind(
        self_update_box, [this](bool on) { core_.set_disable_self_update(!on); },
        [this] { return !core_.disable_self_update(); });

    // Without a notification area the switch stays greyed, and the reason is shown and also given
    // to screen readers.
    tray_box->setEnabled(hooks_.tray_available);
    tray_reason->setVisible(!hooks_.tray_available);
    if (!hooks_.tray_available) {
        tray_box->setAccessibleDescription(tray_reason->text());
    }
    new FocusRing(this);
    // Computed once the hidden rows and the tray reason are settled; the width is at least 520 and
    // the dialog cannot be resized.
    setFixedSize(sizeHint().expandedTo(QSize(520, 0)));
}

QCheckBox* SettingsDialog::add_switch(const QString& text, const QString& explanation) {
    // The switch and its explanation in one row, shown or hidden together.
    auto* row = new QWidget(this);
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 0, 0, 6);
    lines->setSpacing(4);
    auto* box = new QCheckBox(text, row);
    box->setFocusPolicy(Qt::StrongFocus);
    box->setAccessibleDescription(explanation);
    auto* label = new QLabel(explanation, row);
    label->setWordWrap(true);
    label->setContentsMargins(explanation_indent, 0, 0, 0);
    label->setStyleSheet(
        QStringLiteral("color: %1;").arg(theme::dimmed(theme::text_colour).name()));
    lines->addWidget(box);
    lines->addWidget(label);
    rows_->addWidget(row);
    return box;
}

void SettingsDialog::bind(QCheckBox* box, std::function<void(bool)> apply,
                          std::function<bool()> current) {
    // Sets the state before connecting, so this first setChecked applies nothing.
    box->setChecked(current());
    connect(box, &QCheckBox::toggled, this,
            [this, box, apply = std::move(apply), current = std::move(current)](bool on) {
                try {
                    apply(on);
                    // Mnemonic ampersands are removed: "Update addons &automatically" logs
                    // "Setting changed: Update addons automatically: on".
                    qlog::info("Setting changed: " + box->text().remove('&').toStdString() +
                               (on ? ": on" : ": off"));
                } catch (const std::exception& failure) {
                    qlog::error(std::string("Setting not changed: ") + failure.what());
                    dialogs_.show_error(failure.what());
                    // The box hands the focus back to the main window, its owner.
                    activateWindow();
                    box->setFocus(Qt::OtherFocusReason);
                }
                // The box is reset from the reader whether apply succeeded or threw; the blocker
                // keeps this setChecked from emitting toggled and applying again.
                const QSignalBlocker quiet(box);
                box->setChecked(current());
                if (hooks_.changed) {
                    hooks_.changed();
                }
            });
}
