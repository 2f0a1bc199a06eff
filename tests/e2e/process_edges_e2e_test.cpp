// The program's process seen from outside: its command line, its standard streams.
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string last_backup =
    "[INFO] Processing queue: message The backup finished successfully!";

E2eFixture::LogCheck evaluated_and_backed_up(std::size_t backups) {
    return [=](const auto& lines) {
        return contains(lines, "[INFO] Quelm status: 2") && count_of(lines, last_backup) >= backups;
    };
}

}  // namespace

// `quelm-client | head -1`: the reader of the console goes away after the first line. The
// records that follow lose their console copy only; the log file gets them all, the backups run
// to their end and the program closes in order.
TEST_F(E2eFixture, AConsoleReaderThatLeavesEarlyLosesOnlyTheConsoleCopy) {
    const auto installation = make_demo_world();
    const auto stamp = today_stamp();
    start_client(installation, start_catalogue_server(), {}, ChildProcess::Output::capture);

    const auto first = client().read_line(deadline);
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(first->find("] [INFO] Found WoW installation: ."), std::string::npos) << *first;
    client().close_output();

    ASSERT_TRUE(wait_for_log("evaluation and backups", evaluated_and_backed_up(4)));
    expect_closed_cleanly(stop_client());
    expect_backups(installation, usable_flavors, {stamp, today_stamp()});
}

// Qt's own options would choose another platform plugin, mirror the layout or rename the window.
// None of them reaches Qt: the program knows only its own, shows its usage and starts nothing.
TEST_F(E2eFixture, QtOptionsOnTheCommandLineAreNotActedOn) {
    const auto installation = make_demo_world();
    start_client(installation, "https://127.0.0.1:9",
                 {"-platform", "no-such-platform", "-reverse", "-qwindowtitle", "Renamed"},
                 ChildProcess::Output::discard, ChildProcess::Output::capture);
    EXPECT_TRUE(
        client().read_all(deadline).starts_with("Unknown option: -platform\nUsage: quelm-client"));
    EXPECT_EQ(client().wait_for(deadline), 2);
    EXPECT_FALSE(fs::exists(config_dir() / "log.txt"));
}

// The configuration folder cannot be made (a file stands in its path), so the start-up fails
// before the log exists: the report goes to standard error, nothing to standard output.
TEST_F(E2eFixture, AFailureBeforeTheLogExistsIsReportedOnStandardError) {
    const auto blocker = dir.write_file("blocker", "a file, not a folder");
    ScopedEnv config_home("XDG_CONFIG_HOME", blocker.string());
    const auto working_folder = dir.make_folder("anywhere");

    start_client(working_folder, "https://127.0.0.1:9", {}, ChildProcess::Output::capture,
                 ChildProcess::Output::discard);
    EXPECT_EQ(client().read_all(deadline), "");
    EXPECT_EQ(client().wait_for(deadline), 1);

    start_client(working_folder, "https://127.0.0.1:9", {}, ChildProcess::Output::discard,
                 ChildProcess::Output::capture);
    const auto report = client().read_all(deadline);
    EXPECT_EQ(client().wait_for(deadline), 1);
    const auto record = report.find("] [CRITICAL] Uncaught exception:\n");
    ASSERT_NE(record, std::string::npos) << report;
    EXPECT_NE(report.find("filesystem_error", record), std::string::npos) << report;
    EXPECT_NE(report.find((blocker / "QuelmClient").string(), record), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(blocker / "QuelmClient"));
}
