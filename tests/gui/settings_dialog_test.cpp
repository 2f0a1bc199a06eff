#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <string>

#include "core/player_settings.h"
#include "core/settings.h"
#include "gui/settings_dialog.h"
#include "gui_fixture.h"
#include "support/folder_tree.h"

namespace fs = std::filesystem;

namespace {

// The window of a game with one flavor, whose settings dialog the tests open as a player does.
class SettingsWindow : public GuiFixture {
  protected:
    void SetUp() override {
        make_installation({"_retail_"});
        serve_catalogue("13.80", "2.1");
    }

    SettingsDialog* open_dialog() {
        QTest::mouseClick(window->preferences_button, Qt::LeftButton);
        EXPECT_TRUE(wait_for([&] { return window->settings_dialog != nullptr; }));
        return window->settings_dialog.data();
    }

    // The setting as config.ini holds it now.
    bool saved(const PlayerSetting& setting) const {
        Settings file;
        file.read(file_content(config_dir() / "config.ini"));
        return file.get_bool("Main", setting.key, setting.fallback);
    }

    fs::path autostart_entry() const {
        return home() / ".config" / "autostart" / "quelm-client.desktop";
    }
    fs::path menu_entry() const {
        return home() / ".local" / "share" / "applications" / "quelm-client.desktop";
    }
    fs::path menu_icon() const {
        return home() / ".local/share/icons/hicolor/256x256/apps/quelm-client.png";
    }
};

TEST_F(SettingsWindow, EachSwitchIsSavedTheMomentItIsTicked) {
    start_and_evaluate();
    SettingsDialog* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    const struct {
        QCheckBox* box;
        PlayerSetting setting;
    } rows[] = {
        {dialog->auto_update_box, player_setting::auto_update},
        {dialog->older_backups_box, player_setting::older_backups},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.box->isChecked(), row.setting.fallback) << row.setting.key;
        row.box->click();
        EXPECT_EQ(saved(row.setting), !row.setting.fallback) << row.setting.key;
        row.box->click();
        EXPECT_EQ(saved(row.setting), row.setting.fallback) << row.setting.key;
    }

    // The self-update switch is DisableSelfUpdate turned round.
    EXPECT_TRUE(dialog->self_update_box->isChecked());
    dialog->self_update_box->click();
    EXPECT_TRUE(window->core->disable_self_update());
    EXPECT_TRUE(saved({"DisableSelfUpdate", false}));
    EXPECT_TRUE(dialogs.errors().empty());
}

TEST_F(SettingsWindow, StartWithTheSystemAndTheMenuEntryComeAndGoWithTheirSwitches) {
    start_and_evaluate();
    const auto before = folder_tree(dir.path());
    SettingsDialog* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);

    dialog->start_box->click();
    EXPECT_TRUE(dialog->start_box->isChecked());
    const std::string entry = file_content(autostart_entry());
    EXPECT_NE(entry.find(options().executable.string()), std::string::npos) << entry;
    EXPECT_NE(entry.find(" --minimized"), std::string::npos) << entry;
    EXPECT_TRUE(saved(player_setting::start_with_system));

    dialog->menu_box->click();
    EXPECT_TRUE(dialog->menu_box->isChecked());
    EXPECT_TRUE(fs::is_regular_file(menu_entry()));
    EXPECT_EQ(file_content(menu_icon()), QuelmClientGUI::application_icon_png());

    dialog->start_box->click();
    dialog->menu_box->click();
    EXPECT_FALSE(fs::exists(autostart_entry()));
    EXPECT_FALSE(fs::exists(menu_entry()));
    EXPECT_FALSE(fs::exists(menu_icon()));
    EXPECT_FALSE(saved(player_setting::start_with_system));
    EXPECT_TRUE(dialogs.errors().empty());
    // Nothing else was written than the settings and the folders the entries went into.
    for (const auto& [path, content] : folder_tree(dir.path())) {
        if (!before.contains(path)) {
            EXPECT_TRUE(content == "<folder>" || path.starts_with("config/"))
                << path << ": " << content;
        }
    }
}

TEST_F(SettingsWindow, AnEntryTheSystemRefusesIsShownAndItsSwitchGoesBack) {
    // A file where the autostart folder should be: the entry cannot be written.
    write_file(home() / ".config" / "autostart", "not a folder");
    start_and_evaluate();
    SettingsDialog* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->start_box->click();
    ASSERT_EQ(dialogs.errors().size(), 1u);
    EXPECT_FALSE(dialog->start_box->isChecked());
    EXPECT_FALSE(saved(player_setting::start_with_system));
    EXPECT_EQ(file_content(home() / ".config" / "autostart"), "not a folder");
    // The player can go on: the other switches still work, and Escape closes the dialog.
    dialog->auto_update_box->click();
    EXPECT_TRUE(saved(player_setting::auto_update));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(wait_for([&] { return window->settings_dialog == nullptr; }));
}

TEST_F(SettingsWindow, WithoutANotificationAreaItsSwitchIsOffAndSaysWhy) {
    // The test display has no tray (no XEmbed or StatusNotifier host runs).
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    start_and_evaluate();
    SettingsDialog* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->tray_box->isEnabled());
    EXPECT_TRUE(dialog->tray_reason->isVisibleTo(dialog));
    EXPECT_EQ(dialog->tray_box->accessibleDescription(), dialog->tray_reason->text());
}

TEST_F(SettingsWindow, AMovedProgramRepairsItsEntryAndTheSettingFollowsTheSystem) {
    start_and_evaluate();
    open_dialog()->start_box->click();
    ASSERT_TRUE(fs::exists(autostart_entry()));
    window.reset();

    // Started again from another folder: the entry names the new place.
    GuiOptions moved = options();
    moved.executable = dir.path() / "elsewhere" / "quelm-client";
    start(moved);
    ASSERT_TRUE(wait_for_log("[INFO] Quelm status: "));
    EXPECT_NE(file_content(autostart_entry()).find(moved.executable.string()), std::string::npos);
    window.reset();

    // The desktop's own start-up settings took the entry away: the program does not put it back.
    fs::remove(autostart_entry());
    start_and_evaluate();
    EXPECT_FALSE(fs::exists(autostart_entry()));
    EXPECT_FALSE(saved(player_setting::start_with_system));
    EXPECT_FALSE(open_dialog()->start_box->isChecked());
}

}  // namespace
