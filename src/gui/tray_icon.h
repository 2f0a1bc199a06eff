#pragma once

#include <QMenu>
#include <QSystemTrayIcon>

#include <functional>
#include <string>

class QAction;

// The program's icon in the notification area, with its menu: open the window, check for
// updates now, the automatic updates on or off, quit.
class TrayIcon {
  public:
    struct Actions {
        std::function<void()> open;
        std::function<void()> check_now;
        std::function<void(bool on)> auto_update;
        std::function<void()> quit;
    };

    TrayIcon(const QIcon& icon, Actions actions);
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    void set_tooltip(const std::string& text);
    void set_auto_update(bool on);
    void set_visible(bool visible);

    QSystemTrayIcon& icon() { return icon_; }
    QMenu& menu() { return menu_; }
    // The menu's entry of that text, or null.
    QAction* action(const QString& text) const;

  private:
    QMenu menu_;
    QSystemTrayIcon icon_;
    QAction* auto_update_ = nullptr;
};
