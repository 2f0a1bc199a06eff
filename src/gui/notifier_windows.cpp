/*
 * Shows notifications as balloons from the given tray icon; each text is logged first, and it is
 * only logged when the tray is null or hidden.
 */
#include <QSystemTrayIcon>

#include "base/log.h"
#include "gui/notifier.h"

namespace {

// The notification area's balloon (a toast on Windows 10 and later).
class TrayNotifier final : public Notifier {
  public:
    explicit TrayNotifier(QSystemTrayIcon* tray) : tray_(tray) {}

    void notify(const std::string& text) override {
        qlog::info("Notification: " + text);
        if (tray_ && tray_->isVisible()) {
            tray_->showMessage(QStringLiteral("Quelm Client"), QString::fromStdString(text));
        }
    }

  private:
    // This class does not delete it, and it may be null.
    QSystemTrayIcon* tray_;
};

}  // namespace

std::unique_ptr<Notifier> system_notifier(QSystemTrayIcon* tray) {
    return std::make_unique<TrayNotifier>(tray);
}
