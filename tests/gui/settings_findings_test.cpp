/*
 * Checks the line that flags damaged addon settings. The fixture writes a saved-variables file of
 * about 20 KB and lets one start see it whole. It then cuts the file in half, so the next start
 * finds it damaged. One test follows the line into the backups dialog and restores the file; the
 * other shows that no flag appears while the game runs.
 */
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

#include "base/file_io.h"
#include "game/backup_archives.h"
#include "gui/backups_dialog.h"
#include "gui_fixture.h"
#include "platform/game_process.h"
#include "support/child_process.h"
#include "support/folder_tree.h"
#include "support/scoped_current_path.h"

namespace fs = std::filesystem;

namespace {

// Tavro's settings as the game writes them, about 20 KB.
std::string tavro_settings() {
    std::string text = "TavroDB = {\n\t[\"profiles\"] = {\n";
    // Numbered entries with escaped quotes, a "]]" and a Lua comment are appended until the text
    // reaches 20 000 characters, then both tables are closed.
    for (int n = 1; text.size() < 20'000; ++n) {
        text +=
            "\t\t\"line \\\"" + std::to_string(n) + "\\\" ]]\", -- [" + std::to_string(n) + "]\n";
    }
    return text + "\t},\n}\n";
}

// A day's backup of sound settings, then a start after the game crashed while writing them.
class DamagedSettings : public GuiFixture {
  protected:
    void SetUp() override {
        make_installation({"_retail_"});
        // The whole file is there at the first start, so that start flags nothing and its day's
        // backup holds the complete text.
        write_file(saved, sound);
        serve_catalogue("13.74", "2.1");
        start_and_evaluate();
        // Judging the hidden line before this message could pass before the check had run at all.
        ASSERT_TRUE(wait_for_log("[INFO] Processing queue: settings"));
        EXPECT_TRUE(window->settings_findings_button->isHidden());
        write_file(saved, sound.substr(0, sound.size() / 2));
    }

    void start_again() {
        window.reset();
        start_and_evaluate();
        ASSERT_TRUE(wait_for_log("[INFO] Processing queue: settings"));
    }

    fs::path saved = installation() / "_retail_/WTF/Account/ACC1/SavedVariables/Tavro.lua";
    std::string sound = tavro_settings();
};

TEST_F(DamagedSettings, TheLineOpensTheBackupAtTheFileAndItsRestoreBringsItBack) {
    start_again();
    auto* line = window->settings_findings_button;
    EXPECT_FALSE(line->isHidden());
    EXPECT_EQ(line->text().toStdString(),
              "Settings of Tavro in Retail look damaged since 15.06 \u2014 Review\u2026");
    // A focusable button with an accessible name can be reached and pressed from the keyboard, as
    // the Space key does below.
    EXPECT_EQ(line->focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(line->accessibleName().isEmpty());

    line->setFocus();
    QTest::keyClick(line, Qt::Key_Space);
    ASSERT_TRUE(wait_for([&] { return window->backups_dialog != nullptr; }));
    auto* dialog = window->backups_dialog.data();
    ASSERT_TRUE(wait_for([&] {
        return !dialog->busy() &&
               dialog->selected_part() == "Account/ACC1/SavedVariables/Tavro.lua";
    }));
    const auto daily = backup_archive_name("retail", options().clock());
    EXPECT_TRUE(dialog->backup_box->currentText().endsWith(QString::fromStdString(daily)));

    dialogs.answer_yes_no(true);
    QTest::mouseClick(dialog->restore_button, Qt::LeftButton);
    // The restore runs while the dialog is busy; it is done once the dialog is idle and the file
    // again holds the whole text.
    ASSERT_TRUE(wait_for([&] { return !dialog->busy() && file_io::read(saved) == sound; }));
    EXPECT_TRUE(dialogs.errors().empty());

    // Once the dialog is closed, the settings are checked again: the line goes.
    QTest::mouseClick(dialog->close_button, Qt::LeftButton);
    EXPECT_TRUE(wait_for([&] { return line->isHidden(); }));
}

TEST_F(DamagedSettings, NothingIsFlaggedWhileTheGameRunsFromTheFlavor) {
    // The game process started from the flavor folder makes the start skip the check and log why,
    // so the cut file is not flagged.
    const auto game = start_game("_retail_");
    ASSERT_TRUE(wait_for([&] { return platform::game_running(installation() / "_retail_"); }));
    start_again();
    EXPECT_TRUE(window->settings_findings_button->isHidden());
    EXPECT_EQ(count_log("[INFO] Settings of retail not checked: World of Warcraft is running"), 1u);
}

}  // namespace
