/*
 * Lists one game flavor's backups, reads on a worker thread what changed in WTF since the chosen
 * backup, and restores the part picked in a tree. Changing the flavor rebuilds the backup list,
 * which then reads the changes of the selected backup. Each read or restore bumps generation_. A
 * worker's result is applied on the GUI thread only if its generation is still current and the
 * dialog still exists. While busy, the pickers and the restore button stay disabled until the
 * worker reports back.
 */
#include "gui/backups_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <exception>

#include "archive/backup_reader.h"
#include "base/dialogs.h"
#include "base/workers.h"
#include "core/addon_status.h"
#include "core/change_lock.h"
#include "game/backup_archives.h"
#include "game/restore_failure.h"
#include "game/wow_client.h"
#include "gui/focus_ring.h"
#include "gui/theme.h"
#include "platform/platform.h"

namespace {

// Both roles lie at or above Qt::UserRole, so they do not clash with Qt's own item roles;
// part_role holds the path to restore and restorable_role whether that item may be restored.
constexpr int part_role = Qt::UserRole;
constexpr int restorable_role = Qt::UserRole + 1;

QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

// An empty part stands for the whole WTF folder.
std::string shown_part(const std::string& part) {
    return part.empty() ? "WTF" : "WTF/" + part;
}

// Works on a copy so make_preferred can switch to the platform's separators without changing the
// caller's path.
std::string native(const std::filesystem::path& path) {
    return platform::path_to_utf8(std::filesystem::path(path).make_preferred());
}

// ChangeKind::changed, and any value outside the named cases, reads "changed".
const char* kind_text(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::added:
            return "added since";
        case ChangeKind::removed:
            return "gone since";
        case ChangeKind::changed:
            break;
    }
    return "changed";
}

std::string files_text(std::size_t count) {
    return count == 1 ? "1 file" : std::to_string(count) + " files";
}

// 0 gives "no change", 1 gives "1 change", 3 gives "3 changes".
std::string count_text(std::size_t count) {
    return count == 0 ? "no change" : count == 1 ? "1 change" : std::to_string(count) + " changes";
}

// Runs `call` on the GUI thread, unless `dialog` has gone by then.
void on_gui_thread(QPointer<QObject> dialog, std::function<void()> call) {
    // The call is queued to qApp, so it runs later on the application's thread. The QPointer is
    // checked only then, and it is null once the dialog has been destroyed.
    QMetaObject::invokeMethod(
        qApp,
        [dialog, call = std::move(call)] {
            if (dialog) {
                call();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace

BackupsDialog::BackupsDialog(QWidget* parent, std::vector<std::shared_ptr<WoWClient>> clients,
                             Dialogs& dialogs,
                             std::function<std::chrono::system_clock::time_point()> clock,
                             LockPlace lock)
    : QDialog(parent),
      clients_(std::move(clients)),
      dialogs_(dialogs),
      clock_(std::move(clock)),
      lock_(std::move(lock)) {
    setObjectName(QStringLiteral("backups_dialog"));
    setWindowTitle(QStringLiteral("Quelm Client - Backups"));
    setStyleSheet(theme::backups_dialog_style());
    resize(640, 440);

    auto* grid = new QGridLayout(this);
    auto* flavor_label = new QLabel(QStringLiteral("&Flavor:"), this);
    flavor_box = new QComboBox(this);
    flavor_box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    flavor_label->setBuddy(flavor_box);
    // The combo box indices follow clients_ order, which client() relies on to map the current
    // index back to a client.
    for (const auto& client : clients_) {
        flavor_box->addItem(text_of(flavor_display_name(client->client_flavor)));
    }
    auto* backup_label = new QLabel(QStringLiteral("&Backup:"), this);
    backup_box = new QComboBox(this);
    backup_label->setBuddy(backup_box);
    changes_label = new QLabel(this);
    changes_label->setWordWrap(true);
    changes_tree = new QTreeWidget(this);
    changes_tree->setColumnCount(4);
    changes_tree->setHeaderLabels({QStringLiteral("What to restore"), QStringLiteral("Change"),
                                   QStringLiteral("In the backup"), QStringLiteral("Now")});
    changes_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    changes_tree->header()->setStretchLastSection(false);
    restore_button = new QPushButton(QStringLiteral("&Restore…"), this);
    close_button = new QPushButton(QStringLiteral("&Close"), this);
    result_label = new QLabel(this);
    result_label->setWordWrap(true);
    result_label->setTextInteractionFlags(Qt::TextSelectableByMouse);

    grid->addWidget(flavor_label, 0, 0);
    grid->addWidget(flavor_box, 0, 1);
    grid->addWidget(backup_label, 0, 2);
    grid->addWidget(backup_box, 0, 3);
    grid->setColumnStretch(3, 1);
    grid->addWidget(changes_label, 1, 0, 1, 4);
    grid->addWidget(changes_tree, 2, 0, 1, 4);
    grid->setRowStretch(2, 1);
    grid->addWidget(result_label, 3, 0, 1, 4);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(restore_button);
    buttons->addWidget(close_button);
    grid->addLayout(buttons, 4, 0, 1, 4);

    // A new flavor rebuilds the backup list, and a new backup rereads its changes.
    connect(flavor_box, &QComboBox::currentIndexChanged, this, [this] { show_backups(); });
    connect(backup_box, &QComboBox::currentIndexChanged, this, [this] { read_changes(); });
    connect(changes_tree, &QTreeWidget::currentItemChanged, this,
            [this] { update_restore_button(); });
    connect(restore_button, &QPushButton::clicked, this, [this] { ask_and_restore(); });
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    new FocusRing(this);
    // Fills the backup list for the first flavor and starts reading its changes.
    show_backups();
}

void BackupsDialog::open_at(const std::string& flavor, const std::string& backup,
                            const std::string& path) {
    // If several clients share the flavor, the last one wins; if none matches, the current flavor
    // stays. The signal blocker keeps show_backups from running early, before wanted_path_ is set.
    for (std::size_t at = 0; at < clients_.size(); ++at) {
        if (clients_[at]->client_flavor == flavor) {
            const QSignalBlocker quiet(flavor_box);
            flavor_box->setCurrentIndex(static_cast<int>(at));
        }
    }
    // show_changes consumes this once the changes of the chosen backup have been read.
    wanted_path_ = path;
    show_backups(backup);
}

std::shared_ptr<WoWClient> BackupsDialog::client() const {
    const int at = flavor_box->currentIndex();
    // Gives null when the box is empty (index -1).
    return at >= 0 && static_cast<std::size_t>(at) < clients_.size()
               ? clients_[static_cast<std::size_t>(at)]
               : nullptr;
}

const BackupListing* BackupsDialog::backup() const {
    const int at = backup_box->currentIndex();
    // Points into backups_, so it becomes invalid when show_backups replaces the vector.
    return at >= 0 && static_cast<std::size_t>(at) < backups_.size()
               ? &backups_[static_cast<std::size_t>(at)]
               : nullptr;
}

void BackupsDialog::show_backups(const std::string& keep) {
    const auto flavor = client();
    backups_ = flavor ? list_backups(flavor->backup_path, flavor->client_flavor, clock_())
                      : std::vector<BackupListing>{};
    // Blocking signals keeps each clear and add from starting a read; read_changes runs once at
    // the end instead.
    const QSignalBlocker quiet(backup_box);
    backup_box->clear();
    for (const auto& listing : backups_) {
        backup_box->addItem(text_of(
            listing.date + (listing.before_restore ? "  before a restore" : "  " + listing.kind) +
            "  -  " + shown_size(listing.size) + ", " +
            (listing.files ? std::to_string(*listing.files) + " files" : "unreadable") + "  -  " +
            listing.name));
        // The newest daily backup comes first unless another is to stay chosen.
        const bool first_daily =
            keep.empty() && !listing.before_restore &&
            (backup_box->currentIndex() < 0 ||
             backups_[static_cast<std::size_t>(backup_box->currentIndex())].before_restore);
        // Trace with keep empty and [before-restore A, daily B, daily C]: adding A to the empty
        // box makes index 0 current. At B, first_daily is true because A is a before-restore
        // backup, so B becomes current. At C, B is daily, so B stays. A keep name that matches no
        // listing leaves the first item current.
        if (listing.name == keep || first_daily) {
            backup_box->setCurrentIndex(backup_box->count() - 1);
        }
    }
    read_changes();
}

void BackupsDialog::read_changes() {
    // Bumping the generation turns any outstanding read or restore result into a stale one that
    // will be dropped.
    ++generation_;
    changes_tree->clear();
    part_items_.clear();
    const auto flavor = client();
    const auto* listing = backup();
    // An empty flavor list and an empty backup list get different messages, and neither starts a
    // worker.
    if (!flavor || !listing) {
        changes_label->setText(text_of(flavor ? "There is no backup of this flavor yet."
                                              : "No game flavor was found."));
        set_busy(false);
        return;
    }
    changes_label->setText(QStringLiteral("Reading the backup…"));
    set_busy(true);
    const unsigned generation = generation_;
    const auto archive = listing->path;
    QPointer<QObject> self(this);
    // The worker uses only copied values. this is touched only inside on_gui_thread, after the
    // QPointer check.
    workers().start([self, this, generation, flavor, archive] {
        Changes changes;
        try {
            // The backup is opened with the name of the folder that holds WTF and with the
            // client's OS.
            const auto backup = BackupReader::open(
                archive, platform::path_to_utf8(flavor->wtf_path.parent_path().filename()),
                flavor->os());
            changes.groups = backup_changes(*backup, flavor->wtf_path);
            changes.parts = backup_parts(*backup);
            // held stays empty when the archive comment names no single part.
            changes.held = before_restore_part(backup->comment()).value_or("");
        } catch (const std::exception& failure) {
            // Any failure becomes text for show_changes, which then shows no tree.
            changes.failure = failure.what();
        }
        on_gui_thread(self, [this, generation, changes = std::move(changes)] {
            // Drops results from a read or restore started before the latest one.
            if (generation == generation_) {
                set_busy(false);
                show_changes(changes);
            }
        });
    });
}

// A part with no slash after its first eight characters becomes a top-level account item, named
// from the text after those characters. A deeper part is hung under the item for its text before
// that slash, which is found or created recursively.
QTreeWidgetItem* BackupsDialog::part_item(const std::string& part) {
    // A linear search keeps exactly one item per part, so repeated calls return the same item.
    for (const auto& [known, item] : part_items_) {
        if (known == part) {
            return item;
        }
    }
    QTreeWidgetItem* item = nullptr;
    const auto slash = part.find('/', 8);
    if (part.empty()) {
        item = new QTreeWidgetItem(changes_tree, {QStringLiteral("All of WTF")});
    } else if (slash == std::string::npos) {
        item = new QTreeWidgetItem(changes_tree, {text_of("Account " + part.substr(8))});
    } else {
        auto* account = part_item(part.substr(0, slash));
        item = new QTreeWidgetItem(account, {text_of(part.substr(slash + 1))});
    }
    // Every part item is restorable; only "Other files" and files added since are marked
    // otherwise.
    item->setData(0, part_role, text_of(part));
    item->setData(0, restorable_role, true);
    part_items_.emplace_back(part, item);
    return item;
}

void BackupsDialog::show_changes(const Changes& changes) {
    changes_tree->clear();
    part_items_.clear();
    // The tree stays empty, so selected_part finds nothing and the restore button is disabled.
    if (!changes.failure.empty()) {
        changes_label->setText(text_of("This backup cannot be restored: " + changes.failure));
        update_restore_button();
        return;
    }
    // A backup that holds one part restores that part as its whole.
    part_item("")->setText(
        0, text_of(changes.held.empty() ? "All of WTF" : "All it holds: WTF/" + changes.held));
    // All parts are created before the groups, so a part with no changes still appears.
    for (const auto& part : changes.parts) {
        part_item(part);
    }
    for (const auto& group : changes.groups) {
        QTreeWidgetItem* parent = nullptr;
        // Changes outside any folder go under an item that is enabled but not selectable and not
        // restorable, while its file children can still be picked.
        if (group.folder.empty()) {
            parent = new QTreeWidgetItem(changes_tree, {QStringLiteral("Other files")});
            parent->setData(0, restorable_role, false);
            parent->setFlags(Qt::ItemIsEnabled);
        } else {
            parent = part_item(group.folder);
        }
        // This item is not in part_items_, so its count is set here rather than in the loop below.
        if (group.folder.empty()) {
            parent->setText(1, text_of(count_text(group.changes.size())));
        }
        for (const auto& change : group.changes) {
            // Drops the folder and its slash: folder "A/B" with path "A/B/x.lua" gives "x.lua".
            const auto name =
                group.folder.empty() ? change.path : change.path.substr(group.folder.size() + 1);
            auto* item = new QTreeWidgetItem(
                parent,
                {text_of(name), kind_text(change.kind),
                 text_of(change.kind == ChangeKind::added ? "" : shown_size(change.backup_size)),
                 text_of(change.kind == ChangeKind::removed ? ""
                                                            : shown_size(change.current_size))});
            item->setData(0, part_role, text_of(change.path));
            // A file added since is not in the backup: restoring a folder above it removes it.
            item->setData(0, restorable_role, change.kind != ChangeKind::added);
        }
    }
    // A part counts the changes of every folder within it.
    std::size_t total = 0;
    // The "/" check keeps part "X" from counting folder "XY", while "X" and "X/Y" both count. The
    // empty part counts every group, "Other files" included.
    for (const auto& [part, item] : part_items_) {
        std::size_t count = 0;
        for (const auto& group : changes.groups) {
            if (part.empty() || group.folder == part || group.folder.starts_with(part + "/")) {
                count += group.changes.size();
            }
        }
        item->setText(1, text_of(count_text(count)));
        // Only the root item's count is kept as the total, which decides the label text below.
        total = part.empty() ? count : total;
    }
    changes_tree->expandAll();
    // The root is chosen by default, so a plain restore covers all of WTF.
    changes_tree->setCurrentItem(part_item(""));
    if (!wanted_path_.empty()) {
        // Every item whose path matches is made current in turn, so the last match wins. The
        // wanted path is then cleared, so later reads fall back to the root.
        for (QTreeWidgetItemIterator it(changes_tree); *it != nullptr; ++it) {
            if ((*it)->data(0, part_role).toString() == text_of(wanted_path_)) {
                changes_tree->setCurrentItem(*it);
                changes_tree->scrollToItem(*it);
            }
        }
        wanted_path_.clear();
        changes_tree->setFocus();
    }
    changes_label->setText(
        text_of(total == 0 ? "Nothing changed since this backup."
                           : "What changed since this backup, by account and character. Pick "
                             "what to restore: all of WTF, an account, a character or a file."));
    update_restore_button();
}

std::optional<std::string> BackupsDialog::selected_part() const {
    const auto* item = changes_tree->currentItem();
    // An empty string means all of WTF, while nullopt means nothing restorable is chosen.
    if (item == nullptr || !item->data(0, restorable_role).toBool()) {
        return std::nullopt;
    }
    return item->data(0, part_role).toString().toStdString();
}

void BackupsDialog::update_restore_button() {
    // Busy always wins, so no second restore can start while a worker runs.
    restore_button->setEnabled(!busy_ && selected_part().has_value());
}

void BackupsDialog::set_busy(bool busy) {
    busy_ = busy;
    flavor_box->setEnabled(!busy);
    backup_box->setEnabled(!busy);
    update_restore_button();
}

void BackupsDialog::ask_and_restore() {
    const auto flavor = client();
    const auto* listing = backup();
    const auto part = selected_part();
    if (!flavor || !listing || !part) {
        return;
    }
    const auto flavor_name = flavor_display_name(flavor->client_flavor);
    // The target shown to the user is the WTF folder itself, or the chosen part below it.
    const auto target =
        part->empty() ? flavor->wtf_path : flavor->wtf_path / platform::path_from_utf8(*part);
    // The name of the before-restore archive is worked out from the current time, so the question
    // can name it before anything is written.
    const auto kept =
        next_before_restore_archive(flavor->backup_path, flavor->client_flavor, clock_());
    if (!dialogs_.ask_yes_no(
            "Restore " + shown_part(*part) + " of " + flavor_name + " from the backup of " +
            listing->date + "?\n\nThis replaces\n" + native(target) +
            "\n\nThe current files are first kept in\n" + native(flavor->backup_path) + "\nas " +
            platform::path_to_utf8(kept.filename()) + ", which you can restore to undo this.")) {
        return;
    }
    set_busy(true);
    result_label->setText(QStringLiteral("Restoring…"));
    // Also turns any pending changes read into a stale one, so only this restore's result is
    // shown.
    const unsigned generation = ++generation_;
    QPointer<QObject> self(this);
    workers().start([self, this, generation, flavor, archive = listing->path, part = *part,
                     now = clock_(), lock_place = lock_] {
        bool done = false;
        std::string text;
        try {
            // Taken here, not on the window's thread, which never waits for another run.
            const auto lock = ChangeLock::acquire(lock_place.config_folder, lock_place.patience);
            // If the lock cannot be taken within its patience, nothing is restored and the busy
            // text is reported as a failure.
            if (lock) {
                const auto outcome = flavor->restore_wtf(archive, part, now);
                done = true;
                text =
                    "Restored " + shown_part(outcome.part) + " (" + files_text(outcome.files) +
                    "). " +
                    (outcome.kept ? "The replaced files are kept in " + native(*outcome.kept) + "."
                                  : "There were no files to replace.");
            } else {
                text = change_lock_busy_text;
            }
        } catch (const std::exception& failure) {
            // Any exception from locking or restoring is reported as a failure with its message.
            text = failure.what();
        }
        on_gui_thread(self, [this, generation, done, text] {
            if (generation == generation_) {
                set_busy(false);
                show_result(done, text);
            }
        });
    });
}

void BackupsDialog::show_result(bool done, const std::string& text) {
    // Success is coloured like an up-to-date addon, and failure like a missing one.
    result_label->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(QString::fromUtf8(done ? theme::up_to_date_colour : theme::not_installed_colour)));
    result_label->setText(text_of(text));
    if (!done) {
        // A failure is also shown as an error dialog, besides the label.
        dialogs_.show_error(text);
    }
    // A new before-restore backup is in the list, and the changes are others now.
    show_backups(backup() ? backup()->name : std::string());
}
