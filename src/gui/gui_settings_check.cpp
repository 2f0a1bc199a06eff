/*
 * Checks the clients' addon settings against the backups on a worker thread and shows the findings
 * as a button. check_settings_again hands copies of the clients and the backup folder to a worker,
 * together with the shared findings box. publish_settings_findings stores the result under the
 * box's mutex and posts a "settings" message. When the GUI thread takes that message,
 * show_settings_findings copies the findings out under the same mutex and sets the button from
 * their summary. A click opens the backups dialog at the first finding.
 */
#include <QPushButton>

#include "base/app_queue.h"
#include "base/workers.h"

#include "core/settings_guard.h"
#include "gui/backups_dialog.h"
#include "gui/quelm_client_gui.h"
#include "gui/theme.h"

void QuelmClientGUI::build_settings_findings_button(QWidget* central) {
    // A text button like Backups…, in the colour of an addon that needs attention.
    settings_findings_button = new QPushButton(central);
    // The button stays hidden until show_settings_findings gives it a non-empty summary.
    settings_findings_button->setObjectName(QStringLiteral("settings_findings_button"));
    settings_findings_button->setFont(app_font);
    settings_findings_button->setCursor(Qt::PointingHandCursor);
    settings_findings_button->setFocusPolicy(Qt::StrongFocus);
    settings_findings_button->setAccessibleName(QStringLiteral("Damaged addon settings"));
    settings_findings_button->setToolTip(
        QStringLiteral("Open the backups at the files that look damaged, with the newest sound "
                       "backup chosen. Nothing is restored until you choose it."));
    settings_findings_button->setStyleSheet(
        theme::bar_button_style() + QStringLiteral("QPushButton { color: %1; }")
                                        .arg(QString::fromUtf8(theme::update_available_colour)));
    settings_findings_button->hide();
    connect(settings_findings_button, &QPushButton::clicked, this, [this] {
        guarded("click_settings_findings_button", [this] { click_settings_findings_button(); });
    });
}

void QuelmClientGUI::publish_settings_findings(
    const std::vector<std::shared_ptr<WoWClient>>& clients, const std::filesystem::path& backups,
    FindingsBox& box) {
    // The check runs outside the lock; the mutex is held only while the result is moved in.
    auto findings = check_settings(clients, backups);
    {
        const std::lock_guard hold(box.mutex);
        box.findings = std::move(findings);
    }
    // The GUI thread's queue handling routes this message to show_settings_findings.
    app_queue().post({"settings", true});
}

void QuelmClientGUI::check_settings_again() {
    // The clients, the folder and the box are captured by value when the task starts, so later
    // changes to core do not reach the running check.
    workers().start([clients = core->wow_clients, backups = core->backup_dir, box = findings_box_] {
        publish_settings_findings(clients, backups, *box);
    });
}

void QuelmClientGUI::show_settings_findings() {
    {
        const std::lock_guard hold(findings_box_->mutex);
        // The GUI thread works from its own copy from here on, so a click reads the findings
        // without taking the lock.
        settings_findings_ = findings_box_->findings;
    }
    const auto line = findings_summary(settings_findings_);
    settings_findings_button->setText(QString::fromStdString(line));
    settings_findings_button->setAccessibleDescription(QString::fromStdString(line));
    // An empty summary hides the button again.
    settings_findings_button->setVisible(!line.empty());
}

void QuelmClientGUI::click_settings_findings_button() {
    if (settings_findings_.empty()) {
        return;
    }
    click_backups_button();
    // The dialog is opened only if click_backups_button actually created it; only the first
    // finding is shown.
    if (backups_dialog) {
        const auto& first = settings_findings_.front();
        backups_dialog->open_at(first.flavor, platform::path_to_utf8(first.sound_backup.filename()),
                                first.path);
    }
}
