#include "gui/live_label.h"

#include <QAccessible>
#include <QAccessibleWidget>

#ifndef QUELM_PACKAGED
#include <fstream>

#include "platform/platform.h"
#endif

namespace {

// The label as assistive technology sees it: a notification whose name is its text, unless an
// accessible name of its own was given.
class LiveLabelAccessible : public QAccessibleWidget {
  public:
    explicit LiveLabelAccessible(LiveLabel* label)
        : QAccessibleWidget(label, QAccessible::Notification) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<const LiveLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* live_label_factory(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("LiveLabel")) {
        if (auto* label = qobject_cast<LiveLabel*>(object)) {
            return new LiveLabelAccessible(label);
        }
    }
    return nullptr;
}

#ifndef QUELM_PACKAGED
// Development builds append each announced text as a line to the file QUELMCLIENT_ANNOUNCEMENTS
// names, before a screen reader can hear of it: the window's end-to-end test reads there what
// was announced, where asking the label afterwards could already find its next text.
void record_announcement(const QString& text) {
    if (const auto file = platform::env("QUELMCLIENT_ANNOUNCEMENTS"); file && !file->empty()) {
        std::ofstream(platform::path_from_utf8(*file), std::ios::app) << text.toStdString() << '\n';
    }
}
#endif

}  // namespace

LiveLabel::LiveLabel(QWidget* parent) : ElidingLabel(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(live_label_factory);
        return true;
    }();
    (void)installed;
}

void LiveLabel::announce() {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(this);
    const QString text = accessible ? accessible->text(QAccessible::Name) : this->text();
#ifndef QUELM_PACKAGED
    record_announcement(text);
#endif
    // "Showing" on a notification is what Orca reads; the name change alone it reads only for
    // the object that has the focus.
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // UI Automation's notification event (NVDA, Narrator) and AT-SPI's announcement.
    QAccessibleAnnouncementEvent announcement(this, text);
    QAccessible::updateAccessibility(&announcement);
#endif
    emit announced(text);
}
