// The automatic updates below the window: when a check or an update is due on the wall clock,
// and a flavor whose game runs, left and updated once that game has ended.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/file_io.h"
#include "core/addon_session.h"
#include "core/auto_updater.h"
#include "core_fixture.h"
#include "support/test_https_server.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Due = AutoUpdater::Due;

namespace {

// Only the Version line differs between installed and packaged copies.
std::string toc(const std::string& version) {
    return "## Interface: 110002\n## Title: Tavro\n## Version: " + version + "\n";
}

}  // namespace

// A clock the test moves and an updater on it, checking every hour.
class AutoUpdates : public CoreFixture {
  protected:
    // The clock returns the test's `now`. The game check records each folder it is asked about and
    // reports a game only in _retail_, and only while `running` is true.
    AutoUpdater::Options updater_options() {
        AutoUpdater::Options options;
        options.clock = [this] { return now; };
        options.game_running = [this](const fs::path& folder) {
            game_checks.push_back(folder.filename().string());
            return running && folder.filename() == "_retail_";
        };
        return options;
    }

    // 24 * 365 * 50 = 438000 hours past the system clock's epoch; tests move it only forward, by
    // hand.
    std::chrono::system_clock::time_point now{std::chrono::hours(24 * 365 * 50)};
    bool running = false;
    std::vector<std::string> game_checks;
};

// Ticks report check only once per due time until checked() marks it done; the next check is due a
// full hour after checked(). After a 5 h 17 min gap a single check is due, not one per missed
// hour.
TEST_F(AutoUpdates, ACheckMissedWhileAsleepRunsOnceAfterWaking) {
    AutoUpdater updater(updater_options());
    EXPECT_EQ(updater.tick(), Due::nothing) << "off until the setting turns it on";
    updater.set_enabled(true);
    EXPECT_EQ(updater.tick(), Due::check) << "on: a check at once";
    // The check is still unmarked, yet it is not reported a second time.
    EXPECT_EQ(updater.tick(), Due::nothing) << "not again while that check runs";
    updater.checked();
    for (int minute = 1; minute < 60; ++minute) {
        now += 1min;
        ASSERT_EQ(updater.tick(), Due::nothing) << "minute " << minute;
    }
    now += 1min;
    EXPECT_EQ(updater.tick(), Due::check);
    updater.checked();

    // Five hours asleep: the first tick after waking asks once, not once per missed hour.
    now += 5h + 17min;
    EXPECT_EQ(updater.tick(), Due::check);
    updater.checked();
    now += 1min;
    EXPECT_EQ(updater.tick(), Due::nothing);
    // The game is checked only for a flavor left waiting, and none is.
    EXPECT_TRUE(game_checks.empty()) << "no game check while nothing waits";
}

// Turning updates off drops the postponed update, and postpone() while off queues nothing. After
// turning them back on, a check is due at once. A postponed update is reported by the next tick,
// once.
TEST_F(AutoUpdates, OffStopsTheChecksAndAPostponedUpdate) {
    AutoUpdater updater(updater_options());
    updater.set_enabled(true);
    updater.checked();
    updater.postpone();
    updater.set_enabled(false);
    now += 3h;
    EXPECT_EQ(updater.tick(), Due::nothing);
    updater.postpone();
    EXPECT_EQ(updater.tick(), Due::nothing);

    updater.set_enabled(true);
    EXPECT_EQ(updater.tick(), Due::check);
    updater.checked();
    updater.postpone();
    EXPECT_EQ(updater.tick(), Due::update) << "a postponed update at the next tick";
    EXPECT_EQ(updater.tick(), Due::nothing);
}

// production() reads QUELMCLIENT_CHECK_INTERVAL_SECONDS. A positive whole number of seconds sets
// the interval; unset, zero, negative, empty or trailing letters keep one hour. In these rows the
// tick is the smaller of the interval and one minute: 20 s gives a 20 s tick, while 600 s gives a
// one-minute tick.
TEST_F(AutoUpdates, DevelopmentBuildsTakeTheIntervalFromTheEnvironment) {
    const struct {
        std::optional<std::string> value;
        std::chrono::seconds interval;
        std::chrono::seconds tick;
    } rows[] = {
        {std::nullopt, 1h, 1min}, {"20", 20s, 20s},  {"600", 600s, 1min}, {"0", 1h, 1min},
        {"-5", 1h, 1min},         {"12x", 1h, 1min}, {"", 1h, 1min},
    };
    for (const auto& row : rows) {
        // Sets the variable for this row, or clears it when the value is nullopt.
        const ScopedEnv env("QUELMCLIENT_CHECK_INTERVAL_SECONDS", row.value);
        const auto options = AutoUpdater::Options::production();
        EXPECT_EQ(options.interval, row.interval) << row.value.value_or("(unset)");
        EXPECT_EQ(options.tick, row.tick) << row.value.value_or("(unset)");
    }
}

TEST(AutoUpdateTexts, FlavorsAreJoinedWithCommasAndALastAnd) {
    EXPECT_EQ(joined_names({}), "");
    EXPECT_EQ(joined_names({"Retail"}), "Retail");
    EXPECT_EQ(joined_names({"Retail", "Classic"}), "Retail and Classic");
    EXPECT_EQ(joined_names({"Retail", "Classic", "Classic Era"}),
              "Retail, Classic and Classic Era");
}

TEST(AutoUpdateTexts, NameTheFlavorsInTheLaunchersOrderWhateverTheFolderOrder) {
    // The version prints as "v13.80" in both texts.
    AddonUpdate update{"Tavro", Version::parse("13.80").value(), std::nullopt, {}};
    using Result = FlavorChange::Result;
    // As a file system may list the folders: the texts do not follow it.
    for (const auto& [flavor, shown, result] :
         std::vector<std::tuple<std::string, std::string, Result>>{
             {"ptr", "Ptr", Result::changed},
             {"anniversary", "Anniversary", Result::game_running},
             {"classic", "Classic", Result::changed},
             {"xptr", "Xptr", Result::game_running},
             {"retail", "Retail", Result::changed},
             {"classic_era", "Classic Era", Result::game_running}}) {
        FlavorChange change;
        change.flavor = flavor;
        change.shown = shown;
        change.result = result;
        update.changes.flavors.push_back(change);
    }
    EXPECT_EQ(update.updated_text(), "Tavro updated to v13.80 in Retail, Classic and Ptr");
    EXPECT_EQ(update.waiting_text(),
              "Tavro v13.80 waits for the game to close (Classic Era, Anniversary and Xptr)");
}

// Tavro 13.74 in Retail and Classic, 13.80 in the catalogue, a session on them.
class AutoUpdatesOfAnInstallation : public AutoUpdates {
  protected:
    // The catalogue lists only the Tavro folder, so a package with just the toc passes the checks.
    // The session's game check comes from updater_options(), so the session and the updater read
    // the same `running` flag and both record into game_checks.
    void SetUp() override {
        for (const char* flavor : {"_retail_", "_classic_"}) {
            dir.write_file(addons(flavor) / "Tavro" / "Tavro_Mainline.toc", toc("13.74"));
        }
        dir.write_file(installation() / "World of Warcraft Launcher.exe", "MZ");
        server.answer("/v1/addons", 200,
                      R"([{"version": "13.80", "url": ")" + server.url("/packages/Tavro.zip") +
                          R"(", "directories": ["Tavro"]},)" + R"({"version": "2.5", "url": ")" +
                          server.url("/packages/Quelm.zip") + R"(", "directories": ["Quelm"]}])");
        server.answer("/packages/Tavro.zip", 200,
                      ZipBuilder().file("Tavro/Tavro_Mainline.toc", toc("13.80")).bytes(),
                      "application/zip");
        auto core_options = options();
        core_options.api_base_url = server.url("");
        core = std::make_unique<QuelmClient>(trusted, dialogs, std::move(core_options));
        AddonSession::Options session_options;
        session_options.game_running = updater_options().game_running;
        session = std::make_unique<AddonSession>(*core, std::move(session_options));
        session->use_installation(installation());
        session->read_clients();
        // A failed fetch ends the setup here, before any test body runs.
        ASSERT_EQ(session->fetch_catalogue(), std::nullopt);
    }

    fs::path installation() const { return dir.path() / "World of Warcraft"; }
    fs::path addons(const std::string& flavor) const {
        return installation() / flavor / "Interface" / "AddOns";
    }
    std::string tavro_toc(const std::string& flavor) const {
        return file_io::read(addons(flavor) / "Tavro" / "Tavro_Mainline.toc");
    }

    TestHttpsServer server;
    HttpClient trusted{TestHttpsServer::client_options()};
    std::unique_ptr<QuelmClient> core;
    std::unique_ptr<AddonSession> session;
};

TEST_F(AutoUpdatesOfAnInstallation, AFlavorWhoseGameRunsIsUpdatedAtTheTickAfterTheGameEnds) {
    AutoUpdater updater(updater_options());
    updater.set_enabled(true);
    // Marks the check done so the ticks below, all within the hour, report nothing instead of a
    // check.
    updater.checked();
    running = true;

    // With Retail's game running, run updates Classic and leaves Retail waiting.
    auto updates = updater.run(*session);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_FALSE(updates[0].failed());
    EXPECT_EQ(updates[0].updated_text(), "Tavro updated to v13.80 in Classic");
    EXPECT_EQ(updates[0].waiting_text(), "Tavro v13.80 waits for the game to close (Retail)");
    EXPECT_EQ(tavro_toc("_retail_"), toc("13.74"));
    EXPECT_EQ(tavro_toc("_classic_"), toc("13.80"));
    ASSERT_TRUE(updater.waiting());

    // Each tick asks about the waiting flavor alone, until its game has ended.
    game_checks.clear();
    for (int minute = 1; minute <= 3; ++minute) {
        now += 1min;
        ASSERT_EQ(updater.tick(), Due::nothing);
    }
    // Classic was already updated, so only _retail_ is asked, once per tick.
    EXPECT_EQ(game_checks, (std::vector<std::string>{"_retail_", "_retail_", "_retail_"}));
    running = false;
    now += 1min;
    // The first tick after the game ends reports the waiting update.
    EXPECT_EQ(updater.tick(), Due::update);

    updates = updater.run(*session);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].updated_text(), "Tavro updated to v13.80 in Retail");
    EXPECT_EQ(updates[0].waiting_text(), std::nullopt);
    EXPECT_EQ(tavro_toc("_retail_"), toc("13.80"));
    EXPECT_FALSE(updater.waiting());
    game_checks.clear();
    now += 1min;
    EXPECT_EQ(updater.tick(), Due::nothing);
    EXPECT_TRUE(game_checks.empty());
    // Both flavors now match the catalogue, so a further run has nothing to do.
    EXPECT_TRUE(updater.run(*session).empty()) << "nothing left to update";
}

// A 404 package fails the update, records a download failure and writes no flavor. run is called
// without tick or checked; the next run downloads again and updates both flavors.
TEST_F(AutoUpdatesOfAnInstallation, AFailedDownloadChangesNothingAndIsTriedAgain) {
    server.answer("/packages/Tavro.zip", 404, "gone");
    AutoUpdater updater(updater_options());
    updater.set_enabled(true);
    const auto updates = updater.run(*session);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0].failed());
    EXPECT_TRUE(updates[0].download_failure.has_value());
    EXPECT_EQ(updates[0].updated_text(), std::nullopt);
    EXPECT_EQ(tavro_toc("_retail_"), toc("13.74"));
    EXPECT_EQ(tavro_toc("_classic_"), toc("13.74"));

    server.answer("/packages/Tavro.zip", 200,
                  ZipBuilder().file("Tavro/Tavro_Mainline.toc", toc("13.80")).bytes(),
                  "application/zip");
    const auto again = updater.run(*session);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].updated_text(), "Tavro updated to v13.80 in Retail and Classic");
}
