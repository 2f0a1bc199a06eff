/*
 * Tests for the backups dialog. The fixture writes Retail settings, starts the window and waits
 * for the day's archive. It then changes one file and adds another, and keeps the resulting tree
 * as the baseline for every "nothing changed" check. open_dialog opens the dialog with Alt+B,
 * picks Retail and waits until the comparison is done. The tests check the per-character change
 * counts and a restore of one character folder behind a yes/no question. They check that a running
 * game or a held change lock refuses the restore with no file touched, and which controls open the
 * dialog or the backups folder.
 */
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "core/change_lock.h"
#include "game/backup_archives.h"
#include "gui/backups_dialog.h"
#include "gui_fixture.h"
#include "platform/game_process.h"
#include "support/child_process.h"
#include "support/folder_tree.h"

namespace fs = std::filesystem;

namespace {

// Searches every level of the tree for an exact text and returns the first match, or null so that
// callers can stop with ASSERT_NE instead of dereferencing.
QTreeWidgetItem* find_item(QTreeWidget* tree, const QString& text) {
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
}

// Flattens only the direct children of `item` into their first four column texts (name, kind of
// change and two sizes, as the tests read them), so whole rows compare in one EXPECT_EQ.
std::vector<std::vector<std::string>> rows_below(QTreeWidgetItem* item) {
    std::vector<std::vector<std::string>> rows;
    for (int at = 0; at < item->childCount(); ++at) {
        std::vector<std::string> row;
        for (int column = 0; column < 4; ++column) {
            row.push_back(item->child(at)->text(column).toStdString());
        }
        rows.push_back(row);
    }
    return rows;
}

// A flavor whose settings were backed up at the window's start and changed since.
class BackupsWindow : public GuiFixture {
  protected:
    // The files are written before start so that the day's backup holds them, and they are changed
    // only after the archive exists, otherwise the backup could already hold the changed content.
    // The sizes follow from the texts: "Tavro: enabled\n" is 15 bytes, "Tavro: disabled!\n" is 17
    // bytes and "new\n" is 4 bytes, which are the "15 B", "17 B" and "4 B" expected below.
    void SetUp() override {
        make_installation({"_retail_", "_classic_"});
        write_file(wtf / "Config.wtf", "SET a 1\n");
        write_file(wtf / "Account/ACC1/Realm/Char/AddOns.txt", "Tavro: enabled\n");
        write_file(wtf / "Account/ACC1/SavedVariables/Tavro.lua", "tavro = 1\n");
        serve_catalogue("13.74", "2.1");
        start_and_evaluate();
        // Built from the fixture's fixed clock, so it is the same name the window gave the
        // archive.
        daily = config_dir() / "Backups" / backup_archive_name("retail", options().clock());
        ASSERT_TRUE(wait_for([&] { return fs::exists(daily); }));
        write_file(wtf / "Account/ACC1/Realm/Char/AddOns.txt", "Tavro: disabled!\n");
        write_file(wtf / "Account/ACC1/Realm/Char/new.txt", "new\n");
        changed = folder_tree(wtf);
    }

    // Opens the dialog with the keyboard and shows Retail's newest backup.
    BackupsDialog* open_dialog() {
        // Alt+B goes to the window's native handle, as a user's key press would.
        QTest::keyClick(window->windowHandle(), Qt::Key_B, Qt::AltModifier);
        EXPECT_TRUE(wait_for([&] { return window->backups_dialog != nullptr; }));
        auto* dialog = window->backups_dialog.data();
        // EXPECT_TRUE above has already recorded the failure; returning null lets the caller's
        // ASSERT_NE stop the test.
        if (dialog == nullptr) {
            return nullptr;
        }
        // Choosing the flavor starts a new comparison, and the trees are read only once busy()
        // turns false.
        dialog->flavor_box->setCurrentIndex(dialog->flavor_box->findText("Retail"));
        EXPECT_TRUE(wait_for([&] { return !dialog->busy(); }));
        return dialog;
    }

    // Base-class members, dir among them, are built before this initializer runs, so
    // installation() already has a folder to name.
    fs::path wtf = installation() / "_retail_" / "WTF";
    fs::path daily;
    std::map<std::string, std::string> changed;
};

TEST_F(BackupsWindow, ShowsWhatChangedPerCharacterAndRestoresThePartChosen) {
    auto* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->backup_box->currentText().endsWith(
        QString::fromStdString(daily.filename().string())));
    auto* character = find_item(dialog->changes_tree, "Realm/Char");
    ASSERT_NE(character, nullptr);
    // One changed file plus one added file gives 2.
    EXPECT_EQ(character->text(1), "2 changes");
    EXPECT_EQ(rows_below(character),
              (std::vector<std::vector<std::string>>{{"AddOns.txt", "changed", "15 B", "17 B"},
                                                     {"new.txt", "added since", "", "4 B"}}));
    // The character's count rolls up unchanged to its account and to the whole WTF folder.
    EXPECT_EQ(find_item(dialog->changes_tree, "Account ACC1")->text(1), "2 changes");
    EXPECT_EQ(find_item(dialog->changes_tree, "All of WTF")->text(1), "2 changes");

    // A file added since is no part of the backup; the character's folder is.
    dialog->changes_tree->setCurrentItem(character->child(1));
    // A file added since the backup has no copy in the archive, so it offers nothing to restore.
    EXPECT_FALSE(dialog->restore_button->isEnabled());
    dialog->changes_tree->setCurrentItem(character);
    ASSERT_TRUE(dialog->restore_button->isEnabled());

    // "No" changes nothing; "yes" restores the character only.
    dialogs.answer_yes_no(false);
    // A "no" answer must leave the tree exactly as SetUp left it.
    QTest::mouseClick(dialog->restore_button, Qt::LeftButton);
    EXPECT_EQ(folder_tree(wtf), changed);
    dialogs.answer_yes_no(true);
    // Space on the focused button starts the same restore as a click.
    QTest::keyClick(dialog->restore_button, Qt::Key_Space);
    ASSERT_TRUE(wait_for([&] { return dialog->result_label->text().startsWith("Restored"); }));
    // The archive of the replaced files takes index 1, the first kept state of this day.
    const auto kept =
        config_dir() / "Backups" / before_restore_archive_name("retail", options().clock(), 1);
    EXPECT_EQ(dialog->result_label->text().toStdString(),
              "Restored WTF/Account/ACC1/Realm/Char (1 file). The replaced files are kept in " +
                  kept.string() + ".");
    // Restoring the folder removes the file added since the backup and brings back the old
    // AddOns.txt, while the rest of the tree stays as changed.
    auto expected = changed;
    expected.erase("Account/ACC1/Realm/Char/new.txt");
    expected["Account/ACC1/Realm/Char/AddOns.txt"] = "Tavro: enabled\n";
    EXPECT_EQ(folder_tree(wtf), expected);
    // Both clicks asked; the second question has to name the folder, the flavor and where the
    // current files go.
    ASSERT_EQ(dialogs.questions().size(), 2u);
    EXPECT_TRUE(dialogs.questions()[1].starts_with(
        "Restore WTF/Account/ACC1/Realm/Char of Retail from the backup of "))
        << dialogs.questions()[1];
    EXPECT_NE(dialogs.questions()[1].find("The current files are first kept in\n" +
                                          (config_dir() / "Backups").string() + "\nas " +
                                          kept.filename().string() + ", which"),
              std::string::npos)
        << dialogs.questions()[1];

    // The kept state is listed now, and nothing differs from the backup any more.
    ASSERT_TRUE(wait_for([&] { return !dialog->busy(); }));
    // The dialog compares again after the restore, and now nothing differs from the backup.
    EXPECT_EQ(find_item(dialog->changes_tree, "All of WTF")->text(1), "no change");
    // The kept archive becomes one more entry in the backup list.
    EXPECT_NE(dialog->backup_box->findText(QString::fromStdString(kept.filename().string()),
                                           Qt::MatchEndsWith),
              -1);
}

// start_game runs a process named Wow.exe from _retail_. The wait makes sure the platform check
// can already see it before the restore is tried.
TEST_F(BackupsWindow, ARunningGameIsNamedAndNothingChanges) {
    const auto game = start_game("_retail_");
    ASSERT_TRUE(wait_for([&] { return platform::game_running(installation() / "_retail_"); }));
    auto* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    dialogs.answer_yes_no(true);
    QTest::mouseClick(dialog->restore_button, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return !dialogs.errors().empty(); }));
    const std::string refusal =
        "World of Warcraft is running from _retail_: close the game, then restore again. "
        "Nothing was changed.";
    // The refusal appears both as an error box and in the dialog's result label.
    EXPECT_EQ(dialogs.errors(), std::vector<std::string>{refusal});
    EXPECT_EQ(dialog->result_label->text().toStdString(), refusal);
    EXPECT_EQ(folder_tree(wtf), changed);
}

// The restore waits for another run that changes the addons on its worker, never on the
// window's thread, and gives up after its patience with nothing changed.
TEST_F(BackupsWindow, AnotherRunChangingTheAddonsIsNamedAndNothingChanges) {
    // Taken once the day's backups have let go of it; held by this thread, the restore's worker
    // finds it held as another run would.
    const auto held = ChangeLock::acquire(config_dir(), change_lock_patience);
    // Held here, the lock is busy for the restore's worker, and the worker waits at most the 300
    // ms set below.
    ASSERT_NE(held, nullptr);
    // A snapshot of the archives proves afterwards that no before-restore archive was written.
    const auto archives = folder_tree(config_dir() / "Backups");
    window->core->lock_patience = std::chrono::milliseconds(300);
    auto* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    dialogs.answer_yes_no(true);
    QTest::mouseClick(dialog->restore_button, Qt::LeftButton);
    // The wait for the lock runs on the worker, so the window reports busy at once instead of
    // blocking.
    EXPECT_TRUE(dialog->busy());
    ASSERT_TRUE(wait_for([&] { return !dialogs.errors().empty(); }));
    EXPECT_EQ(dialogs.errors(), std::vector<std::string>{change_lock_busy_text});
    EXPECT_EQ(dialog->result_label->text().toStdString(), change_lock_busy_text);
    EXPECT_EQ(folder_tree(wtf), changed);
    // Giving up leaves both the settings and the archive folder unchanged.
    EXPECT_EQ(folder_tree(config_dir() / "Backups"), archives);
}

TEST_F(BackupsWindow, ShiftAndTheGearStillOpenTheBackupsFolderAndTheButtonTheDialog) {
    // With Shift held, the gear asks the desktop to open the backups folder and opens no dialog.
    QTest::mouseClick(window->settings_button, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(desktop.folders.size(), 1u);
    EXPECT_EQ(window->backups_dialog, nullptr);
    QTest::mouseClick(window->backups_button, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return window->backups_dialog != nullptr; }));
    EXPECT_TRUE(window->backups_dialog->isVisible());
    // StrongFocus lets the button be reached with the keyboard as well as the mouse.
    EXPECT_EQ(window->backups_button->focusPolicy(), Qt::StrongFocus);
    window->backups_dialog->close_button->click();
    // Closing the dialog resets the window's pointer to null.
    EXPECT_TRUE(wait_for([&] { return window->backups_dialog == nullptr; }));
}

}  // namespace
