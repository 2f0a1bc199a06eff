/*
 * Sends each notification as a Notify call to the freedesktop notification service on the session
 * bus, without waiting for a reply, and logs each text once the bus is connected; system_notifier
 * ignores the tray icon here.
 */
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "base/log.h"
#include "gui/notifier.h"

namespace {

// org.freedesktop.Notifications on the session bus, whichever notification area is present.
class DesktopNotifier final : public Notifier {
  public:
    void notify(const std::string& text) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            // told_ limits the missing-bus warning to the first call on this notifier; later calls
            // return silently.
            if (!told_) {
                qlog::warning("No session bus: notifications are not shown.");
                told_ = true;
            }
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "Notify");
        // The arguments follow Notify's order: application name, replaces-id 0 for a new
        // notification, icon name, summary, body, no actions, no hints, and -1 for the server's
        // default timeout.
        call << QStringLiteral("Quelm Client") << 0U << QStringLiteral("quelm-client")
             << QStringLiteral("Quelm Client") << QString::fromStdString(text) << QStringList()
             << QVariantMap() << -1;
        // The answer is not waited for: a missing notification server only loses the
        // notification.
        if (!bus.send(call)) {
            qlog::warning("The notification could not be sent: " +
                          bus.lastError().message().toStdString());
        }
        qlog::info("Notification: " + text);
    }

  private:
    bool told_ = false;
};

}  // namespace

std::unique_ptr<Notifier> system_notifier(QSystemTrayIcon*) {
    return std::make_unique<DesktopNotifier>();
}
