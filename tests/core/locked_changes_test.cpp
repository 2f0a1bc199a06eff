// The changes that hold the change lock (a restore from the command line, the day's backups)
// while another run of the program holds it: they wait no longer than their patience, change
// nothing and say why; once it lets go they run.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "archive/zip_time.h"
#include "core/change_lock.h"
#include "core/command_line.h"
#include "core/core_fixture.h"
#include "core/daily_backups.h"
#include "core/other_run.h"
#include "game/wow_client.h"
#include "support/folder_tree.h"

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

namespace {

class LockedChanges : public CoreFixture {
  protected:
    void SetUp() override {
        write_file(install / "World of Warcraft Launcher.exe", "");
        fs::create_directories(install / "_retail_" / "Interface" / "AddOns");
        write_settings("SET a 1\n");
        WoWClient client(install / "_retail_", backups, "Linux");
        ASSERT_TRUE(client.backup_wtf(Clock::from_time_t(local_time(2025, 3, 5, 12, 0, 0))));
        write_settings("SET a 2\n");
        write_file(config_file(), "[Main]\nWowPath = " + install.string() + "\n");
    }

    // Saved an hour ago: a backup takes it at once (one saved just now, it reads again once it
    // has held still).
    void write_settings(const std::string& text) const {
        write_file(wtf / "Config.wtf", text);
        fs::last_write_time(wtf / "Config.wtf", fs::file_time_type::clock::now() - 1h);
    }

    // The settings and the backups: what a change changes.
    std::map<std::string, std::string> state() const {
        auto tree = folder_tree(wtf);
        for (const auto& [path, content] : folder_tree(backups)) {
            tree["Backups/" + path] = content;
        }
        return tree;
    }

    fs::path install = dir.path() / "World of Warcraft";
    fs::path wtf = install / "_retail_" / "WTF";
    fs::path backups = config_dir() / "Backups";
};

TEST_F(LockedChanges, WaitForAnotherRunNoLongerThanTheirPatienceAndChangeNothing) {
    struct Change {
        const char* label;
        // Runs the change with a patience of 300 ms; returns what it said was wrong.
        std::function<std::string()> run;
        std::string busy;
    };
    CoreOptions patient = options();
    patient.lock_patience = 300ms;
    const std::vector<Change> changes = {
        {"a restore from the command line",
         [&] {
             std::ostringstream out;
             std::ostringstream err;
             const auto status =
                 run_command_line({"--restore", "retail", "050325"}, out, err, patient);
             EXPECT_EQ(status, err.str().empty() ? 0 : 1);
             return err.str();
         },
         std::string(change_lock_busy_text) + "\n"},
        {"the day's backups",
         [&] {
             const std::vector clients{
                 std::make_shared<WoWClient>(install / "_retail_", backups, "Linux")};
             return run_daily_backups(clients, config_dir(), 300ms, Clock::now())
                 .value_or(std::string());
         },
         change_lock_busy_text},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.label);
        const auto before = state();
        {
            const OtherRun holder(config_dir(), dir.path());
            EXPECT_EQ(change.run(), change.busy);
            EXPECT_EQ(state(), before);
        }
        EXPECT_EQ(change.run(), "");
        EXPECT_NE(state(), before);
    }
}

}  // namespace
