#pragma once

#include <memory>
#include <string>

class QSystemTrayIcon;

// The desktop's notifications ("Quelm Client" and a line): the notification service of the
// session bus on Linux, the notification area's balloon on Windows. Tests record them.
class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void notify(const std::string& text) = 0;
};

// The system's notifications; `tray` (which may be null) is the icon the Windows balloon
// comes from.
std::unique_ptr<Notifier> system_notifier(QSystemTrayIcon* tray);
