/*
 * Builds the notification-area icon and its context menu, connecting each entry's triggered signal
 * directly to the matching callback in Actions, and a click or double click on the icon to the
 * same open callback. The auto-update entry is kept in auto_update_ so that set_auto_update can
 * change its check mark later without going through the callbacks. action() finds an entry by its
 * exact text.
 */
#include "gui/tray_icon.h"

#include <QAction>

TrayIcon::TrayIcon(const QIcon& icon, Actions actions) : icon_(icon) {
    QObject::connect(menu_.addAction(QStringLiteral("Open Quelm Client")), &QAction::triggered,
                     actions.open);
    QObject::connect(menu_.addAction(QStringLiteral("Check for updates now")), &QAction::triggered,
                     actions.check_now);
    auto_update_ = menu_.addAction(QStringLiteral("Update addons automatically"));
    auto_update_->setCheckable(true);
    // Only the player's choice writes the setting, not set_auto_update.
    QObject::connect(auto_update_, &QAction::triggered, actions.auto_update);
    menu_.addSeparator();
    QObject::connect(menu_.addAction(QStringLiteral("Quit")), &QAction::triggered, actions.quit);
    icon_.setContextMenu(&menu_);
    // A click on the icon itself opens the window, as the menu's first entry does.
    QObject::connect(
        &icon_, &QSystemTrayIcon::activated,
        [open = actions.open](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                open();
            }
        });
}

void TrayIcon::set_tooltip(const std::string& text) {
    icon_.setToolTip(QString::fromStdString(text));
}

void TrayIcon::set_auto_update(bool on) {
    // setChecked emits toggled but not triggered, so the auto_update callback is not called from
    // here.
    auto_update_->setChecked(on);
}

void TrayIcon::set_visible(bool visible) {
    icon_.setVisible(visible);
}

QAction* TrayIcon::action(const QString& text) const {
    for (QAction* action : menu_.actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}
