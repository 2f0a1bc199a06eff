#pragma once

#include <QDialog>

#include <functional>

class Dialogs;
class QCheckBox;
class QLabel;
class QPushButton;
class QuelmClient;

// An entry the program keeps in the system's own places (the programs started at log-in, the
// applications menu): whether it is there, and its change, which throws an exception whose
// text is a sentence for the player when the system refuses it.
struct SystemSwitch {
    std::function<bool()> is_on;
    std::function<void(bool on)> set;
};

// The player's choices. Each one is applied and saved (config.ini, atomically) the moment it is
// ticked, so the dialog has nothing to confirm; a change the system refuses is shown in a box and
// its tick goes back.
class SettingsDialog : public QDialog {
    Q_OBJECT

  public:
    struct Hooks {
        SystemSwitch start_with_system;
        SystemSwitch applications_menu;  // empty where the system has no such menu
        // Whether the desktop shows a notification area (the program can keep running there).
        bool tray_available = false;
        // After a choice was saved: the window starts or stops what the choice governs.
        std::function<void()> changed;
    };
    SettingsDialog(QWidget* parent, QuelmClient& core, Dialogs& dialogs, Hooks hooks);

    QCheckBox* auto_update_box = nullptr;
    QCheckBox* older_backups_box = nullptr;
    QCheckBox* start_box = nullptr;
    QCheckBox* tray_box = nullptr;
    QLabel* tray_reason = nullptr;
    QCheckBox* menu_box = nullptr;
    QCheckBox* self_update_box = nullptr;
    QPushButton* close_button = nullptr;

  private:
    // A switch with its explanation under it, dimmed, which is also what a screen reader reads.
    QCheckBox* add_switch(const QString& text, const QString& explanation);
    // Binds `box` to a change that may fail: on failure the box shows what is still true.
    void bind(QCheckBox* box, std::function<void(bool)> apply, std::function<bool()> current);

    QuelmClient& core_;
    Dialogs& dialogs_;
    Hooks hooks_;
    class QVBoxLayout* rows_ = nullptr;
};
