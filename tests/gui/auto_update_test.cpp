// The window's automatic updates and its icon in the notification area: an update after the
// catalogue moved, what the status line and the notifications say, no box while the window is
// hidden, closing into the notification area and --minimized.

#include <QAction>
#include <QApplication>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "game/backup_archives.h"
#include "gui/notifier.h"
#include "gui/tray_icon.h"
#include "gui_fixture.h"
#include "support/folder_tree.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Keeps every text it is asked to show, in order, so a test can compare the whole sequence of
// notifications, including that a check which changed nothing added none.
class RecordingNotifier : public Notifier {
  public:
    void notify(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Builds the exact .toc content that tests compare installed files against, so a match means the
// file came from this version's package.
std::string toc(const std::string& addon, const std::string& version) {
    return "## Interface: 110002\n## Title: " + addon + "\n## Version: " + version + "\n";
}

}  // namespace

// Tavro 13.74 in Retail and Classic, the catalogue at the same version, the automatic updates
// on; the test moves the clock and makes the ticks.
class AutoUpdateWindow : public GuiFixture {
  protected:
    // Both flavors start with Tavro 13.74 and the catalogue also says 13.74, so the start's check
    // has nothing to do. The served package already carries 13.80, so it only gets installed once
    // a test moves the catalogue.
    void SetUp() override {
        make_installation({"_retail_", "_classic_"});
        install_toc("_retail_", "Tavro", "13.74");
        install_toc("_classic_", "Tavro", "13.74");
        serve_catalogue("13.74", "2.5");
        // The package also holds a Tavro_Options folder, so an update writes more than the one
        // .toc file the tests read back.
        server.answer("/packages/Tavro.zip", 200,
                      ZipBuilder()
                          .file("Tavro/Tavro_Mainline.toc", toc("Tavro", "13.80"))
                          .file("Tavro_Options/options.lua", "-- options\n")
                          .bytes(),
                      "application/zip");
        settings("AutoUpdate = True\n");
    }

    // Rewrites config.ini whole under [Main], so each call drops any earlier keys; tests that add
    // KeepInTray therefore repeat AutoUpdate = True.
    void settings(const std::string& lines) {
        write_file(config_dir() / "config.ini", "[Main]\n" + lines);
    }

    // The clock and game_running lambdas capture this and read now and retail_running on each
    // call, so a test can move time or end the game after start() and the updater sees it.
    GuiOptions auto_options(bool tray = false) {
        GuiOptions result = options();
        result.notifier = &notifier;
        result.tray = tray;
        result.auto_update.clock = [this] { return now; };
        result.auto_update.game_running = [this](const fs::path& folder) {
            // Only the Retail folder can ever be reported as running, so Classic is always free to
            // update.
            return retail_running && folder.filename() == "_retail_";
        };
        return result;
    }

    // The catalogue moves to Tavro 13.80 and the hour has passed: the next tick checks.
    void move_catalogue_and_tick() {
        serve_catalogue("13.80", "2.5");
        // Sixty-one minutes moves the clock just past the hour, so the tick below is due rather
        // than skipped.
        now += 61min;
        // The count is taken before the tick so the wait needs one more apicheck line than already
        // logged; for example, after the start's check it waits for 2, not for any line.
        const std::size_t answers = count_log("[INFO] Processing queue: apicheck");
        window->auto_update_tick();
        ASSERT_TRUE(wait_for_log("[INFO] Processing queue: apicheck", answers + 1));
    }

    std::string tavro_toc(const std::string& flavor) const {
        return file_content(installation() / flavor / "Interface" / "AddOns" / "Tavro" /
                            "Tavro_Mainline.toc");
    }

    // AutoUpdate's value in config.ini, in lower case.
    std::string auto_update_setting() const {
        // Lowercasing the whole file lets "AutoUpdate = True" and "autoupdate = true" both match.
        std::string text = file_content(config_dir() / "config.ini");
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto key = text.find("autoupdate = ");
        // 13 is the length of "autoupdate = "; for "autoupdate = false\n" the substring is
        // "false". If no newline follows, find returns npos and substr clamps to the end of the
        // text.
        return key == std::string::npos ? ""
                                        : text.substr(key + 13, text.find('\n', key) - key - 13);
    }

    RecordingNotifier notifier;
    // A fixed starting time that moves only when a test adds to it, so due checks and backup names
    // can be predicted.
    std::chrono::system_clock::time_point now{std::chrono::hours(24 * 365 * 50)};
    bool retail_running = false;
};

TEST_F(AutoUpdateWindow, UpdatesWhereOlderAfterTheCatalogueMovedAndSaysSo) {
    start(auto_options(true));
    ASSERT_TRUE(wait_for_log("[INFO] Tavro status: "));
    // Shown because SetUp turns AutoUpdate on, even though KeepInTray is unset.
    EXPECT_TRUE(window->tray()->icon().isVisible()) << "shown while AutoUpdate is on";
    EXPECT_EQ(window->tray()->icon().toolTip().toStdString(),
              "Quelm Client\nTavro: Up to date (v13.74)\nQuelm: Not installed");
    // A check that changes nothing says nothing.
    now += 61min;
    window->auto_update_tick();
    // The start's check logged the first apicheck line, so 2 means this tick's check ran.
    ASSERT_TRUE(wait_for_log("[INFO] Processing queue: apicheck", 2));
    EXPECT_TRUE(notifier.texts.empty());

    move_catalogue_and_tick();
    const std::string updated = "Tavro updated to v13.80 in Retail and Classic";
    EXPECT_EQ(status(), updated);
    // The status line and the single notification carry the same text.
    EXPECT_EQ(notifier.texts, std::vector<std::string>{updated});
    EXPECT_EQ(tavro_toc("_retail_"), toc("Tavro", "13.80"));
    EXPECT_EQ(tavro_toc("_classic_"), toc("Tavro", "13.80"));
    EXPECT_FALSE(fs::exists(installation() / "_retail_" / "Interface" / "AddOns" / "Quelm"))
        << "an addon that is not installed stays so";
    // The tooltip follows the new installed version without another check.
    EXPECT_EQ(window->tray()->icon().toolTip().toStdString(),
              "Quelm Client\nTavro: Up to date (v13.80)\nQuelm: Not installed");
    EXPECT_TRUE(dialogs.errors().empty());
}

TEST_F(AutoUpdateWindow, ARunLeftPastMidnightBacksUpTheNewDayBeforeItUpdates) {
    write_file(installation() / "_retail_" / "WTF" / "Config.wtf", "SET a 1\n");
    GuiOptions running = auto_options();
    // The window's own clock, separate from the updater's, names the daily backup archives.
    running.clock = [this] { return now; };
    start(running);
    const fs::path first = config_dir() / "Backups" / backup_archive_name("retail", now);
    ASSERT_TRUE(wait_for([&] { return fs::exists(first); }));
    ASSERT_TRUE(wait_for_log("[INFO] Tavro status: "));

    now += 24h;
    // move_catalogue_and_tick adds another 61 minutes, so the name is computed for the time of
    // that tick; ASSERT_NE makes sure the day change really gives a new name.
    const fs::path next = config_dir() / "Backups" / backup_archive_name("retail", now + 61min);
    ASSERT_NE(next, first);
    move_catalogue_and_tick();
    ASSERT_TRUE(wait_for([&] { return tavro_toc("_retail_") == toc("Tavro", "13.80"); }));
    // Without the day's check the program would go on with yesterday's archive alone.
    EXPECT_TRUE(wait_for([&] { return fs::exists(next); }));
}

TEST_F(AutoUpdateWindow, AFlavorWhoseGameRunsWaitsAndIsUpdatedAfterTheGameEnds) {
    retail_running = true;
    start(auto_options());
    ASSERT_TRUE(wait_for_log("[INFO] Tavro status: "));
    move_catalogue_and_tick();
    // Classic updates while Retail is held back, and both outcomes share one status line.
    EXPECT_EQ(status(),
              "Tavro updated to v13.80 in Classic; "
              "Tavro v13.80 waits for the game to close (Retail)");
    EXPECT_EQ(tavro_toc("_retail_"), toc("Tavro", "13.74"));

    // A minute is far short of the hour, yet the tick still looks at the waiting flavor.
    now += 1min;
    window->auto_update_tick();
    EXPECT_EQ(tavro_toc("_retail_"), toc("Tavro", "13.74")) << "the game still runs";
    retail_running = false;
    now += 1min;
    window->auto_update_tick();
    EXPECT_EQ(status(), "Tavro updated to v13.80 in Retail");
    EXPECT_EQ(tavro_toc("_retail_"), toc("Tavro", "13.80"));
    // Exactly two entries: the "waits for the game" part of the first status is never sent as a
    // notification.
    EXPECT_EQ(notifier.texts, (std::vector<std::string>{"Tavro updated to v13.80 in Classic",
                                                        "Tavro updated to v13.80 in Retail"}));
}

TEST_F(AutoUpdateWindow, AFailureIsANotificationWhileHiddenAndABoxWhileShown) {
    // KeepInTray makes close() hide the window instead of ending the program.
    settings("AutoUpdate = True\nKeepInTray = True\n");
    server.answer("/packages/Tavro.zip", 404, "gone");
    start(auto_options(true));
    ASSERT_TRUE(wait_for_log("[INFO] Tavro status: "));
    window->close();
    ASSERT_FALSE(window->isVisible());
    // closing() false means the close only hid the window.
    EXPECT_FALSE(window->closing());
    EXPECT_TRUE(window->tray()->icon().isVisible());

    move_catalogue_and_tick();
    EXPECT_EQ(status(), "Tavro update failed.");
    EXPECT_TRUE(dialogs.errors().empty());
    // The first text comes from hiding into the notification area, the second from the failed
    // download while hidden.
    EXPECT_EQ(notifier.texts,
              (std::vector<std::string>{"Quelm Client is still running in the notification area.",
                                        "Tavro update failed. The next check tries again."}));
    EXPECT_EQ(tavro_toc("_retail_"), toc("Tavro", "13.74"));

    // Shown again, the next check's failure is the box a click's failure shows.
    window->tray()->action("Open Quelm Client")->trigger();
    ASSERT_TRUE(window->isVisible());
    now += 61min;
    window->auto_update_tick();
    // Three apicheck lines: the start, move_catalogue_and_tick and this tick.
    ASSERT_TRUE(wait_for_log("[INFO] Processing queue: apicheck", 3));
    EXPECT_EQ(
        dialogs.errors(),
        std::vector<std::string>{"Failed to download the addon package. Please try again later."});
    // Closed a second time, no second notice of where the window went.
    window->close();
    // Still the same two texts, and this failure went to a box, not a notification.
    EXPECT_EQ(notifier.texts.size(), 2u);
}

TEST_F(AutoUpdateWindow, TheMenuSwitchesTheUpdatesAndQuits) {
    settings("KeepInTray = True\n");
    start(auto_options(true));
    ASSERT_TRUE(wait_for_log("[INFO] Tavro status: "));
    std::vector<std::string> entries;
    // Separators are skipped so the list holds only the clickable entries.
    for (const QAction* action : window->tray()->menu().actions()) {
        if (!action->isSeparator()) {
            entries.push_back(action->text().toStdString());
        }
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"Open Quelm Client", "Check for updates now",
                                                 "Update addons automatically", "Quit"}));
    QAction* automatic = window->tray()->action("Update addons automatically");
    // Unchecked because this config.ini holds only KeepInTray.
    EXPECT_FALSE(automatic->isChecked());
    EXPECT_FALSE(window->auto_updater().enabled());

    // On: written to config.ini, and a check at once updates Tavro.
    serve_catalogue("13.80", "2.5");
    // The catalogue moved before the switch is turned on, so the immediate check has something to
    // install.
    automatic->trigger();
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_TRUE(window->auto_updater().enabled());
    EXPECT_EQ(auto_update_setting(), "true");
    ASSERT_TRUE(wait_for([&] { return tavro_toc("_retail_") == toc("Tavro", "13.80"); }));

    // Off: nothing is due however long the program runs.
    automatic->trigger();
    EXPECT_FALSE(window->auto_updater().enabled());
    // Turning off also writes the setting, so it holds on the next start.
    EXPECT_EQ(auto_update_setting(), "false");

    window->close();
    EXPECT_FALSE(window->closing()) << "kept in the notification area";
    window->tray()->action("Quit")->trigger();
    EXPECT_TRUE(window->closing());
}

// With tray false no notification area exists, so KeepInTray cannot keep the program alive.
TEST_F(AutoUpdateWindow, ClosingEndsTheProgramWithoutANotificationArea) {
    settings("AutoUpdate = True\nKeepInTray = True\n");
    start(auto_options(false));
    EXPECT_FALSE(window->tray_available());
    window->close();
    EXPECT_TRUE(window->closing());
}

TEST_F(AutoUpdateWindow, MinimizedStartsHiddenUntilABoxMustBeShown) {
    {
        GuiOptions minimized = auto_options(true);
        minimized.minimized = true;
        start(std::move(minimized));
        ASSERT_TRUE(wait_for_log("[INFO] Tavro status: "));
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(window->tray()->icon().isVisible());
        // Each window is destroyed before the next start so two windows never coexist.
        window.reset();
    }
    {
        GuiOptions minimized = auto_options(false);
        minimized.minimized = true;
        start(std::move(minimized));
        // Without a notification area, --minimized gives a minimized window rather than a hidden
        // one.
        EXPECT_TRUE(window->isMinimized());
        window.reset();
    }
    // The start's failed check shows its box, with the window shown first.
    server.answer("/v1/addons", 503, "down");
    bool shown_with_box = false;
    // Runs while the error box is up; it finds the main window among the top-level widgets and
    // records whether it was visible at that moment.
    dialogs.while_error_shown = [&](const std::string&) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* gui = qobject_cast<QuelmClientGUI*>(widget)) {
                shown_with_box = gui->isVisible();
            }
        }
    };
    GuiOptions minimized = auto_options(true);
    minimized.minimized = true;
    start(std::move(minimized));
    ASSERT_TRUE(wait_for([&] { return !dialogs.errors().empty(); }));
    EXPECT_TRUE(shown_with_box);
}

TEST_F(AutoUpdateWindow, ChangedSettingsTakeEffectAtOnce) {
    settings("");
    start(auto_options(true));
    ASSERT_TRUE(wait_for_log("[INFO] Tavro status: "));
    // Empty settings: neither AutoUpdate nor KeepInTray, so no icon.
    EXPECT_FALSE(window->tray()->icon().isVisible()) << "neither option on";

    // As the settings dialog does: config.ini written, then the window told.
    serve_catalogue("13.80", "2.5");
    // The setting is stored first and the window told afterwards; player_settings_changed is what
    // makes the icon, the menu check and the immediate check follow.
    window->core->set_player_setting(player_setting::auto_update, true);
    window->player_settings_changed();
    EXPECT_TRUE(window->tray()->icon().isVisible());
    EXPECT_TRUE(window->tray()->action("Update addons automatically")->isChecked());
    ASSERT_TRUE(wait_for([&] { return tavro_toc("_retail_") == toc("Tavro", "13.80"); }))
        << "turned on, a check at once";

    window->core->set_player_setting(player_setting::auto_update, false);
    window->core->set_player_setting(player_setting::keep_in_tray, true);
    window->player_settings_changed();
    // The icon stays while either option is on.
    EXPECT_TRUE(window->tray()->icon().isVisible()) << "kept for KeepInTray";
    EXPECT_FALSE(window->tray()->action("Update addons automatically")->isChecked());
    window->core->set_player_setting(player_setting::keep_in_tray, false);
    window->player_settings_changed();
    // Both options are off, so the icon goes away.
    EXPECT_FALSE(window->tray()->icon().isVisible());
    window->close();
    EXPECT_TRUE(window->closing()) << "KeepInTray off: closing ends the program";
}
