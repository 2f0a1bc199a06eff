#pragma once

#include <QDialog>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/backup_changes.h"
#include "game/backup_list.h"

class Dialogs;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class WoWClient;

// The backups of the installation's flavors, what changed since one of them, and its restore:
// the whole settings folder, an account, a character or a file. Reading a backup and restoring
// run on worker threads; the dialog shows their results when they come. A restore holds the change
// lock of the configuration folder (waiting up to `lock.patience` for another run to let go).
class BackupsDialog : public QDialog {
    Q_OBJECT

  public:
    struct LockPlace {
        std::filesystem::path config_folder;
        std::chrono::milliseconds patience;
    };
    BackupsDialog(QWidget* parent, std::vector<std::shared_ptr<WoWClient>> clients,
                  Dialogs& dialogs, std::function<std::chrono::system_clock::time_point()> clock,
                  LockPlace lock);

    QComboBox* flavor_box = nullptr;
    QComboBox* backup_box = nullptr;
    QLabel* changes_label = nullptr;
    QTreeWidget* changes_tree = nullptr;
    QPushButton* restore_button = nullptr;
    QPushButton* close_button = nullptr;
    QLabel* result_label = nullptr;

    // The part of WTF the selected row stands for ("" for all of it); nothing when no row that
    // can be restored is selected.
    std::optional<std::string> selected_part() const;
    // Chooses the flavor `flavor` (as backup names give it), its backup named `backup`, and, once
    // that is read, the file `path` below WTF, as the line about damaged settings asks.
    void open_at(const std::string& flavor, const std::string& backup, const std::string& path);

    // Whether a backup is being read or restored.
    bool busy() const { return busy_; }

  private:
    struct Changes {
        std::vector<WtfChangeGroup> groups;
        std::vector<std::string> parts;
        std::string held;  // the part a before-restore backup holds, "" for all of WTF
        std::string failure;
    };

    std::shared_ptr<WoWClient> client() const;
    const BackupListing* backup() const;
    // Lists the flavor's backups, the one named `keep` chosen if it is there.
    void show_backups(const std::string& keep = {});
    void read_changes();
    void show_changes(const Changes& changes);
    QTreeWidgetItem* part_item(const std::string& part);
    void update_restore_button();
    void ask_and_restore();
    void show_result(bool done, const std::string& text);
    void set_busy(bool busy);

    std::vector<std::shared_ptr<WoWClient>> clients_;
    Dialogs& dialogs_;
    std::function<std::chrono::system_clock::time_point()> clock_;
    LockPlace lock_;
    std::vector<BackupListing> backups_;
    std::vector<std::pair<std::string, QTreeWidgetItem*>> part_items_;
    // Bumped whenever the flavor or the backup changes: a worker's late answer is dropped.
    unsigned generation_ = 0;
    bool busy_ = false;
    std::string wanted_path_;  // the file to choose once the changes are shown
};
