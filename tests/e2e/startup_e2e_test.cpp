#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "support/folder_tree.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> found_demo_clients = {
    "[INFO] Found client: retail",
    "[INFO] Found client: classic",
    "[INFO] Found client: classic_era",
    "[INFO] Found client: anniversary",
    "[INFO] Found addon: retail Tavro 13.74",
    "[INFO] Found addon: classic Tavro 13.74",
};

// Tavro 13.74 sits in two of the four usable flavors and Quelm in none: "not installed" outranks
// "update available" in the overall status.
const std::vector<std::string> demo_status = {
    "[INFO] Processing queue: apicheck True",
    "[INFO] Tavro status: 2",
    "[INFO] Quelm status: 2",
};

E2eFixture::LogCheck has_all(std::vector<std::string> expected) {
    return [expected = std::move(expected)](const auto& lines) {
        for (const auto& line : expected) {
            if (!contains(lines, line)) {
                return false;
            }
        }
        return true;
    };
}

E2eFixture::LogCheck has_count(const std::string& line, std::size_t count) {
    return [=](const auto& lines) { return count_of(lines, line) >= count; };
}

void expect_all(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    for (const auto& line : expected) {
        EXPECT_TRUE(contains(lines, line)) << line;
    }
}

std::map<std::string, fs::file_time_type> modification_times(const fs::path& folder) {
    std::map<std::string, fs::file_time_type> times;
    for (const auto& entry : fs::directory_iterator(folder)) {
        times[entry.path().filename().string()] = entry.last_write_time();
    }
    return times;
}

}  // namespace

TEST_F(E2eFixture, FoundInstallationWithCatalogueShowsBothAddons) {
    const auto installation = make_demo_world();
    const auto stamp = today_stamp();
    start_client(installation, start_catalogue_server());

    ASSERT_TRUE(wait_for_log("status of both addons", has_all(demo_status)));
    ASSERT_TRUE(wait_for_log("four finished backups", has_count("[INFO] Processing queue: message "
                                                                "The backup finished successfully!",
                                                                usable_flavors.size())));
    const int status = stop_client();

    const auto lines = log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "[INFO] Found WoW installation: .");
    expect_all(lines, found_demo_clients);
    // The test-realm flavor needs Development mode.
    EXPECT_FALSE(contains(lines, "[INFO] Found client: ptr"));
    EXPECT_EQ(count_of(lines, "[INFO] Processing queue: message Backup in progress..."),
              usable_flavors.size());
    expect_closed_cleanly(status);
    expect_first_config(installation);
    expect_backups(installation, usable_flavors, {stamp, today_stamp()});
}

TEST_F(E2eFixture, ServiceDownReportsTheFailureAndStillClosesOnSigterm) {
    const auto installation = make_demo_world();
    const auto stamp = today_stamp();
    const RefusingPort closed;
    start_client(installation, closed.url());

    // The error box that follows stays open (nobody answers it under offscreen) and holds up the
    // queue; an end request must close it.
    ASSERT_TRUE(wait_for_log(
        "failed catalogue fetch",
        has_all({"[INFO] Processing queue: apicheck False", "[ERROR] API failed to respond."})));
    const int status = stop_client();

    const auto lines = log();
    expect_all(lines, found_demo_clients);
    EXPECT_FALSE(contains(lines, "[INFO] Tavro status: 2"));
    expect_closed_cleanly(status);
    expect_first_config(installation);
    // The backups run beside the window; the program ends only when they are complete.
    expect_backups(installation, usable_flavors, {stamp, today_stamp()});
}

TEST_F(E2eFixture, InstallationWithoutUsableClientsIsReportedAndBacksUpNothing) {
    const auto installation = dir.make_folder("World of Warcraft");
    dir.write_file("World of Warcraft/World of Warcraft Launcher.exe");
    // Not a usable flavor: no Interface/AddOns, or no flavor name.
    dir.make_folder("World of Warcraft/_retail_/WTF");
    dir.make_folder("World of Warcraft/Data/Interface/AddOns");
    const RefusingPort closed;
    start_client(installation, closed.url());

    ASSERT_TRUE(
        wait_for_log("the missing clients", has_all({"[ERROR] Not found any usable client."})));
    const int status = stop_client();

    const auto lines = log();
    EXPECT_EQ(lines.front(), "[INFO] Found WoW installation: .");
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("Found client:"), std::string::npos) << line;
        EXPECT_EQ(line.find("Processing queue: apicheck"), std::string::npos) << line;
    }
    expect_closed_cleanly(status);
    expect_first_config(installation);
    EXPECT_TRUE(fs::is_directory(backups_dir()));
    EXPECT_TRUE(fs::is_empty(backups_dir()));
}

TEST_F(E2eFixture, SecondStartOnTheSameDayMakesNoNewBackup) {
    const auto installation = make_demo_world();
    const auto url = start_catalogue_server();
    const auto stamp = today_stamp();

    start_client(installation, url);
    ASSERT_TRUE(wait_for_log("status of both addons", has_all(demo_status)));
    ASSERT_TRUE(wait_for_log("four finished backups", has_count("[INFO] Processing queue: message "
                                                                "The backup finished successfully!",
                                                                usable_flavors.size())));
    expect_closed_cleanly(stop_client());
    ASSERT_NO_FATAL_FAILURE(expect_backups(installation, usable_flavors, {stamp}));
    const auto first_times = modification_times(backups_dir());
    const auto first_archives = folder_tree(backups_dir());
    const auto config = file_content(config_dir() / "config.ini");

    start_client(installation, url);
    ASSERT_TRUE(wait_for_log("status of both addons", has_all(demo_status)));
    const int status = stop_client();
    if (today_stamp() != stamp) {
        GTEST_SKIP() << "the day changed between the two starts";
    }

    const auto lines = log();
    // The installation now comes from the settings.
    EXPECT_EQ(lines.front(),
              "[INFO] Using WoW installation: " + fs::canonical(installation).string());
    expect_all(lines, found_demo_clients);
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("Processing queue: message"), std::string::npos) << line;
    }
    expect_closed_cleanly(status);
    EXPECT_EQ(file_content(config_dir() / "config.ini"), config);
    EXPECT_EQ(modification_times(backups_dir()), first_times);
    EXPECT_EQ(folder_tree(backups_dir()), first_archives);
}

// The first start in a folder without the launcher opens the mandatory folder chooser. Nothing
// outside the program can answer it under the offscreen platform (no command-line option, no
// environment variable picks the folder), so that path is covered by the window's own tests with
// scripted dialogs.
