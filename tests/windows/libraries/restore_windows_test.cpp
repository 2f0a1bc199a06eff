// Restores under the Windows rules, run under wine: the whole settings folder and a character
// come back from the daily archive, and a file another program holds open stops the restore
// with the settings as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "archive/zip_time.h"
#include "game/restore_failure.h"
#include "game/wow_client.h"
#include "platform/platform.h"
#include "support/folder_tree.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

class WindowsRestore : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(flavor / "Interface" / "AddOns");
        write_file(wtf / "Config.wtf", "SET a 1\n");
        write_file(wtf / "Account" / "ACC1" / "Realm" / "Char" / "AddOns.txt", "Tavro\n");
        write_file(wtf / "Account" / "ACC1" / "SavedVariables" / "Tavro.lua", "tavro = 1\n");
        ASSERT_TRUE(client.backup_wtf(day1));
        backed_up = folder_tree(wtf);
        write_file(wtf / "Config.wtf", "SET a 2\n");
        write_file(wtf / "Account" / "ACC1" / "Realm" / "Char" / "AddOns.txt", "Quelm\n");
        write_file(wtf / "Account" / "ACC1" / "Realm" / "Char" / "new.txt", "new\n");
        changed = folder_tree(wtf);
    }

    TempDir temp;
    fs::path flavor = temp.path() / "World of Warcraft" / "_retail_";
    fs::path wtf = flavor / "WTF";
    fs::path backups = temp.path() / "Backups";
    WoWClient client{flavor, backups, "Windows"};
    Clock::time_point day1 = Clock::from_time_t(local_time(2025, 3, 5, 12, 0, 0));
    Clock::time_point day2 = Clock::from_time_t(local_time(2025, 3, 6, 12, 0, 0));
    std::map<std::string, std::string> backed_up;
    std::map<std::string, std::string> changed;
};

TEST_F(WindowsRestore, ACharacterAndThenTheWholeFolderComeBack) {
    const auto daily = backups / "retail_050325.zip";
    const auto part = client.restore_wtf(daily, "Account\\ACC1\\Realm\\Char", day2);
    EXPECT_EQ(part.part, "Account/ACC1/Realm/Char");
    auto expected = changed;
    expected.erase("Account/ACC1/Realm/Char/new.txt");
    expected["Account/ACC1/Realm/Char/AddOns.txt"] = "Tavro\n";
    EXPECT_EQ(folder_tree(wtf), expected);
    ASSERT_TRUE(part.kept);
    EXPECT_EQ(part.kept->filename(), "retail_060325_before-restore.zip");

    client.restore_wtf(daily, "", day2);
    EXPECT_EQ(folder_tree(wtf), backed_up);
    client.restore_wtf(*part.kept, "", day2);
    expected = backed_up;
    expected["Account/ACC1/Realm/Char/AddOns.txt"] = "Quelm\n";
    expected["Account/ACC1/Realm/Char/new.txt"] = "new\n";
    EXPECT_EQ(folder_tree(wtf), expected);
}

// Waits until `done` holds, checking every 50 ms for at most `limit`; tells whether it held.
template <typename Done>
bool wait_until(Done done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST_F(WindowsRestore, AFileHeldOpenLeavesTheSettingsAsTheyWere) {
    const auto held = wtf / "Account" / "ACC1" / "Realm" / "Char" / "AddOns.txt";
    const auto holding = temp.path() / "holding.txt";
    const auto stop = temp.path() / "stop.txt";
    const auto helper = platform::executable_path().parent_path() / "windows_hold_file.exe";
    const auto helper_end =
        platform::start_watched({platform::path_to_utf8(helper), platform::path_to_utf8(held),
                                 platform::path_to_utf8(stop), platform::path_to_utf8(holding)});
    ASSERT_TRUE(helper_end);
    // Told to let go however the test ends, before the folder is removed.
    const std::shared_ptr<void> release(nullptr, [&](void*) {
        std::ofstream(stop) << "stop";
        wait_until([&] { return helper_end().has_value(); }, std::chrono::seconds(60));
    });
    // The helper creates `holding` once it holds the file. Nothing else opens the file meanwhile,
    // which would keep the helper from holding it; the first start of a program in a new wine
    // prefix can take many seconds.
    ASSERT_TRUE(wait_until([&] { return fs::exists(holding) || helper_end().has_value(); },
                           std::chrono::seconds(90)));
    ASSERT_TRUE(fs::exists(holding))
        << "the helper ended with status " << helper_end().value_or(-1);

    EXPECT_THROW(client.restore_wtf(backups / "retail_050325.zip", "Account/ACC1", day2),
                 RestoreFailure);
    std::ofstream(stop) << "stop";
    ASSERT_TRUE(wait_until([&] { return helper_end().has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(helper_end(), 0);
    EXPECT_EQ(folder_tree(wtf), changed);
}

}  // namespace
