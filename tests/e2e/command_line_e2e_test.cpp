/*
 * Runs the built client executable as a child process using only command-line options, with every
 * display variable unset. CommandLine's SetUp builds an installation with retail and classic_era
 * flavors and backs up retail's WTF through WoWClient. It then changes every file and keeps a
 * snapshot of both trees, so each test can tell which version a restore put back or that nothing
 * changed. config.ini under XDG_CONFIG_HOME points the child at the installation.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "archive/zip_time.h"
#include "base/program_version.h"
#include "game/backup_archives.h"
#include "game/wow_client.h"
#include "platform/game_process.h"
#include "support/child_process.h"
#include "support/folder_tree.h"
#include "support/scoped_current_path.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

struct Run {
    // Stays -1 until a child's exit status is stored.
    int status = -1;
    std::string out;
    std::string err;
};

// The program run twice with the same arguments, once for each captured output (a child process
// gives one of them): no display, no catalogue service, nothing but a terminal.
Run run_client(const std::vector<std::string>& arguments) {
    // The executable's path comes first; the test's arguments follow it as they are.
    std::vector<std::string> command = {QUELM_CLIENT_EXE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Run run;
    ChildProcess with_out(command, ChildProcess::Output::capture, ChildProcess::Output::discard);
    // The output is read to its end, or for up to 60 seconds, before wait, so a child that writes
    // a lot does not stall on a full pipe.
    run.out = with_out.read_all(std::chrono::seconds(60));
    run.status = with_out.wait();
    return run;
}

// Like run_client, but captures standard error, where refusals and the usage after a bad option
// go, and returns the exit status through the out-parameter.
std::string error_of(const std::vector<std::string>& arguments, int& status) {
    std::vector<std::string> command = {QUELM_CLIENT_EXE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess with_err(command, ChildProcess::Output::discard, ChildProcess::Output::capture);
    const auto text = with_err.read_all(std::chrono::seconds(60));
    status = with_err.wait();
    return text;
}

class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        // The launcher file marks the folder as a game installation; both flavor folders get an
        // AddOns tree.
        write_file(install / "World of Warcraft Launcher.exe", "");
        for (const std::string folder : {"_retail_", "_classic_era_"}) {
            fs::create_directories(install / folder / "Interface" / "AddOns");
        }
        write_file(wtf / "Config.wtf", "SET a 1\n");
        write_file(wtf / "Account" / "ACC1" / "SavedVariables" / "Tavro.lua", "tavro = 1\n");
        write_file(wtf / "Account" / "ACC1" / "Realm" / "Char" / "AddOns.txt", "Tavro\n");
        // The backup is made in this process, before any client runs, so the restore tests find
        // the archive named by its stamp.
        WoWClient client(install / "_retail_", backups, "Linux");
        ASSERT_TRUE(client.backup_wtf(Clock::from_time_t(local_time(2025, 3, 5, 12, 0, 0))));
        // Snapshot of the tree the backup holds.
        backed_up = folder_tree(wtf);
        write_file(wtf / "Config.wtf", "SET a 2\n");
        write_file(wtf / "Account" / "ACC1" / "SavedVariables" / "Tavro.lua", "tavro = 2\n");
        write_file(wtf / "Account" / "ACC1" / "Realm" / "Char" / "AddOns.txt", "Quelm\n");
        // Snapshot after every file changed; a run that must not touch WTF is compared with this
        // one.
        changed = folder_tree(wtf);
        // The client takes its installation from this file, so no search or window is needed.
        write_file(config / "config.ini",
                   "[Main]\nWowPath = " + install.string() + "\nPTRSupport = False\n");
    }

    // Each run appends to this file, which the restore test counts lines in.
    std::string log() const { return file_content(config / "log.txt"); }

    TempDir temp;
    fs::path install = temp.make_folder("World of Warcraft");
    fs::path wtf = install / "_retail_" / "WTF";
    fs::path config = temp.path() / "config" / "QuelmClient";
    fs::path backups = config / "Backups";
    // Moves the client's config folder to temp/config/QuelmClient, the folder the config and
    // backups fields name.
    ScopedEnv config_home{"XDG_CONFIG_HOME", (temp.path() / "config").string()};
    // With no display variables and no platform set, the child can only work as a terminal
    // program.
    ScopedEnv no_display{"DISPLAY", std::nullopt};
    ScopedEnv no_wayland{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnv no_platform{"QT_QPA_PLATFORM", std::nullopt};
    ScopedEnv no_service{"QUELMCLIENT_API_URL", "https://127.0.0.1:1"};
    std::map<std::string, std::string> backed_up;
    std::map<std::string, std::string> changed;
};

// The form the self-update starts a new version with before it takes the program's place (it
// loads a platform plugin that needs no display, whatever the environment asks for), and the
// user's --version: each prints the version and exits 0.
TEST(SelfCheck, AnswersTheVersionWithoutADisplay) {
    const ScopedEnv no_display("DISPLAY", std::nullopt);
    const ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
    // Asks for a desktop platform with no display to reach, which both options must ignore.
    const ScopedEnv desktop_platform("QT_QPA_PLATFORM", "xcb");
    for (const auto& [option, answer] :
         {std::pair<std::string, std::string>{"--self-check", std::string(program_version)},
          {"--version", "Quelm Client " + std::string(program_version)}}) {
        SCOPED_TRACE(option);
        const auto run = run_client({option});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, answer + "\n");
    }
}

// Only --help exits 0, with the usage on standard output. Every other case exits 2 with the usage
// on standard error, after an "Unknown option" line where one is given.
TEST_F(CommandLine, ArgumentsThatAreNotUnderstoodShowTheUsage) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string first_line = "";  // before the usage
    };
    for (const auto& c :
         std::vector<Case>{{{"--help"}, 0},
                           {{"--bogus"}, 2, "Unknown option: --bogus\n"},
                           {{"--restore", "retail"}, 2},
                           {{"--restore", "retail", "latest", "--only"}, 2},
                           {{"--restore", "retail", "latest", "--also", "x"}, 2},
                           {{"--list-backups", "retail", "more"}, 2},
                           {{"--version", "now"}, 2},
                           {{"--update", "--loud"}, 2},
                           {{"--update", "--quiet", "--quiet"}, 2},
                           {{"-platform", "offscreen"}, 2, "Unknown option: -platform\n"},
                           {{"retail"}, 2, "Unknown option: retail\n"}}) {
        SCOPED_TRACE(c.arguments.front() + " " + std::to_string(c.arguments.size()));
        int status = -1;
        // The stream chosen matches where each case writes its usage.
        const auto text =
            c.status == 0 ? run_client(c.arguments).out : error_of(c.arguments, status);
        if (c.status == 0) {
            status = 0;
        }
        EXPECT_EQ(status, c.status);
        // Asserting stops the case before substr could cut text shorter than the expected first
        // line.
        ASSERT_TRUE(text.starts_with(c.first_line)) << text;
        const auto usage = text.substr(c.first_line.size());
        EXPECT_TRUE(usage.starts_with("Usage: quelm-client")) << usage;
        EXPECT_NE(usage.find("--restore <flavor> <backup> [--only <path inside WTF>]"),
                  std::string::npos);
        EXPECT_NE(usage.find("\n  --version "), std::string::npos);
    }
    // None of the refused commands changed WTF.
    EXPECT_EQ(folder_tree(wtf), changed);
}

// Lists the backups, restores one folder from the backup, undoes that with the archive kept
// beforehand, then restores all of WTF. Each step's tree is compared with a snapshot.
TEST_F(CommandLine, ListsAndRestoresWithoutAWindowAndTheRestoreCanBeUndone) {
    const auto listed = run_client({"--list-backups"});
    EXPECT_EQ(listed.status, 0);
    // One line: flavor, date, archive name, kind, size and a count of 3 files.
    EXPECT_TRUE(std::regex_match(
        listed.out,
        std::regex("retail +05\\.03\\.2025 +retail_050325\\.zip +daily +[0-9.]+ [KB]+ +3 files\n")))
        << listed.out;
    // classic_era has no backups, so the list prints nothing.
    EXPECT_EQ(run_client({"--list-backups", "classic_era"}).out, "");

    const auto part =
        run_client({"--restore", "_retail_", "050325", "--only", "Account/ACC1/Realm/Char"});
    EXPECT_EQ(part.status, 0) << part.out;
    // The archive name starts with "retail_", which is 7 characters, so substr(7, 6) takes today's
    // six-digit stamp.
    const std::string today = backup_archive_name("retail", Clock::now()).substr(7, 6);
    // Before a restore overwrites anything, the replaced files are kept in this archive under
    // today's stamp.
    const auto kept = backups / ("retail_" + today + "_before-restore.zip");
    EXPECT_EQ(part.out,
              "Restored WTF/Account/ACC1/Realm/Char of retail from retail_050325.zip "
              "(1 file).\nThe replaced files are kept in " +
                  kept.string() + "\n");
    auto expected = changed;
    expected["Account/ACC1/Realm/Char/AddOns.txt"] = "Tavro\n";
    EXPECT_EQ(folder_tree(wtf), expected);

    // Restoring the kept archive by its file name brings back the changed tree.
    const auto undo = run_client({"--restore", "retail", kept.filename().string()});
    EXPECT_EQ(undo.status, 0) << undo.out;
    EXPECT_EQ(folder_tree(wtf), changed);

    const auto whole = run_client({"--restore", "retail", "latest"});
    EXPECT_EQ(whole.status, 0) << whole.out;
    EXPECT_EQ(folder_tree(wtf), backed_up);
    // Three restores ran today, and the third one's kept archive carries the suffix -3 because the
    // plain name is already taken.
    EXPECT_TRUE(fs::exists(backups / ("retail_" + today + "_before-restore-3.zip")));

    // Every restore is in the log, each run adding to it; no backup, catalogue or update ran.
    const auto text = log();
    for (const auto& line :
         {"Restored retail WTF/Account/ACC1/Realm/Char from ", "Restored retail WTF from "}) {
        EXPECT_NE(text.find(line), std::string::npos) << text;
    }
    // The loop above only checks that each line is present; this counts how many times the restore
    // line appears.
    std::size_t restored = 0;
    for (auto at = text.find("[INFO] Restored retail "); at != std::string::npos;
         at = text.find("[INFO] Restored retail ", at + 1)) {
        ++restored;
    }
    EXPECT_EQ(restored, 3u) << text;
    // No daily backup for today exists, so command-line runs made none.
    EXPECT_FALSE(fs::exists(backups / ("retail_" + today + ".zip")));
    EXPECT_EQ(text.find("catalogue"), std::string::npos);
}

// Each refusal must write exactly one line to standard error, exit 1 and leave WTF as it was.
TEST_F(CommandLine, RefusalsAndFailuresEndWithStatusOneAndOneLine) {
    const auto program = temp.path() / "bin" / "Wow.exe";
    fs::create_directories(program.parent_path());
    // A link named Wow.exe to sleep gives a long-lived process that platform::game_running can
    // see.
    fs::create_symlink("/bin/sleep", program);
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
        bool game = false;
    };
    const std::vector<Case> cases = {
        {{"--restore", "retail", "010101"},
         "No backup \"010101\" of retail: --list-backups retail shows them.\n"},
        {{"--restore", "classic", "latest"},
         "No flavor \"classic\" in " + install.string() + ".\n"},
        {{"--restore", "retail", "latest", "--only", "Account/NOPE"},
         "WTF/Account/NOPE is not in the backup retail_050325.zip.\n"},
        {{"--restore", "retail", "latest", "--only", "../Interface"},
         "\"../Interface\" does not lie inside WTF\n"},
        {{"--restore", "retail", "latest"},
         "World of Warcraft is running from _retail_: close the game, then restore again. "
         "Nothing was changed.\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        std::unique_ptr<ChildProcess> game;
        if (c.game) {
            // The game starts with the flavor folder as its current folder; the current folder
            // goes back as soon as it has started.
            const ScopedCurrentPath in_flavor(install / "_retail_");
            game = std::make_unique<ChildProcess>(std::vector<std::string>{program.string(), "60"});
        }
        // The refusal needs the game seen running: the case starts once it is.
        const auto seen_until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Cases without a game count as seen at once; otherwise the loop polls every 25 ms for up
        // to 30 seconds.
        bool seen = !c.game;
        while (!seen && std::chrono::steady_clock::now() < seen_until) {
            seen = platform::game_running(install / "_retail_");
            if (!seen) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
        ASSERT_TRUE(seen) << "the game did not show as running";
        int status = -1;
        EXPECT_EQ(error_of(c.arguments, status), c.error);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(folder_tree(wtf), changed);
    }
    // Without config.ini no installation is known, so even listing is refused.
    fs::remove(config / "config.ini");
    int status = -1;
    EXPECT_EQ(error_of({"--list-backups"}, status),
              "No game installation is set in " + (config / "config.ini").string() +
                  ": start Quelm Client once with its window to choose it.\n");
    EXPECT_EQ(status, 1);
}

}  // namespace

namespace {

// A settings file cut short as a crash leaves it: --check-settings names it against the backup
// of 5 March and ends with 4, a restore of the file brings it back, and the next check ends with
// 0. While the game runs from the flavor, the cut file is not looked at.
TEST_F(CommandLine, CheckSettingsFindsACutFileUntilItIsRestored) {
    // A clean check exits 0, a damaged file makes it exit 4, and a restore of that one file clears
    // it.
    const auto saved = wtf / "Account" / "ACC1" / "SavedVariables" / "Tavro.lua";
    auto run = run_client({"--check-settings"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "No addon's settings look damaged.\n");

    // Cut inside a string: the text is 20 bytes, against the backup's 10 bytes of "tavro = 1" plus
    // a newline, as the report states.
    write_file(saved, "tavro = {\n\t[\"profile");
    run = run_client({"--check-settings"});
    EXPECT_EQ(run.status, 4);
    EXPECT_TRUE(
        run.out.starts_with("Retail: Tavro (account ACC1) ends inside a string: 20 B "
                            "now, 10 B in the backup of 05.03.2025 (retail_050325.zip)\n"))
        << run.out;

    const auto program = temp.path() / "bin" / "Wow.exe";
    fs::create_directories(program.parent_path());
    fs::create_symlink("/bin/sleep", program);
    {
        std::unique_ptr<ChildProcess> game;
        {
            // Starting the game from _retail_ is what makes that flavor count as running during
            // the check below.
            const ScopedCurrentPath in_flavor(install / "_retail_");
            game = std::make_unique<ChildProcess>(std::vector<std::string>{program.string(), "60"});
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!platform::game_running(install / "_retail_") &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_TRUE(platform::game_running(install / "_retail_"));
        run = run_client({"--check-settings"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "No addon's settings look damaged.\n");
    }

    // Restores only the damaged file from the backup.
    run = run_client(
        {"--restore", "retail", "050325", "--only", "Account/ACC1/SavedVariables/Tavro.lua"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(file_content(saved), backed_up.at("Account/ACC1/SavedVariables/Tavro.lua"));
    run = run_client({"--check-settings"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "No addon's settings look damaged.\n");
}

}  // namespace
