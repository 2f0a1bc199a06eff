// The check before any download: packaged build, setting, write access, leftover, version
// request and comparison, question.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "update/self_update_fixture.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

// Adds nothing to the fixture; it gives the checks of this file their own suite, with the
// fixture's fake program, HTTPS server, dialogs and desktop.
class SelfUpdateCheck : public SelfUpdateFixture {};

TEST_F(SelfUpdateCheck, DoesNothingInADevelopmentBuildOrWhenDisabled) {
    // Both rows run on the same fixture, so the end of each loop pass undoes both switches before
    // the next row. std::map orders rows by label, so "development build" runs first.
    const std::map<std::string, std::function<void(SelfUpdateCheck&)>> setups = {
        {"development build", [](SelfUpdateCheck& t) { t.options.packaged = false; }},
        {"setting in config.ini",
         [](SelfUpdateCheck& t) {
             // run() passes config_dir to the core as its configuration folder, so the file is
             // read from there.
             put_file(t.config_dir / "config.ini", "[Main]\nDisableSelfUpdate = True\n");
         }},
    };
    for (const auto& [label, setup] : setups) {
        SCOPED_TRACE(label);
        SelfUpdateCheck& test = *this;
        setup(test);
        install_old_program();
        put_file(leftover(), "previous program");
        release("new program");
        EXPECT_EQ(run(), UpdateOutcome::carry_on);
        EXPECT_EQ(log(), Lines{});
        EXPECT_TRUE(server.requests().empty());
        EXPECT_TRUE(dialogs.shown().empty());
        EXPECT_TRUE(fs::exists(leftover()));
        // Resets both switches so the next row tests only its own setup. fs::remove returns false
        // and does nothing when config.ini was never written.
        options.packaged = true;
        fs::remove(config_dir / "config.ini");
    }
}

TEST_F(SelfUpdateCheck, TheEnvironmentVariableDisablesItToo) {
    // The variable is set to an empty string, and the test expects the update to stay off even so.
    ScopedEnv disable("QUELMCLIENT_DISABLE_UPDATE", "");
    install_old_program();
    release("new program");
    EXPECT_EQ(run(), UpdateOutcome::carry_on);
    EXPECT_EQ(log(), Lines{});
    EXPECT_TRUE(server.requests().empty());
}

// The folder that receives the new program is checked, and nothing else happens without it.
TEST_F(SelfUpdateCheck, StopsWithoutWriteAccessToTheClientFolder) {
    // On Darwin the executable sits four levels below app, so `asked == {app}` shows that the
    // folder checked is app itself, not the executable's own folder.
    for (const std::string system : {"Linux", "Windows", "Darwin"}) {
        SCOPED_TRACE(system);
        os = system;
        install_old_program();
        put_file(leftover(), "previous program");
        std::vector<fs::path> asked;
        options.can_write = [&](const fs::path& folder) {
            asked.push_back(folder);
            return false;
        };
        release("new program");
        EXPECT_EQ(run(), UpdateOutcome::carry_on);
        EXPECT_EQ(asked, std::vector<fs::path>{app});
        EXPECT_EQ(log(),
                  Lines{"[WARNING] Automatic client update failed due to a lack of permissions."});
        EXPECT_TRUE(server.requests().empty());
        // The leftover is still there, so the write check comes before the leftover is deleted.
        EXPECT_TRUE(fs::exists(leftover()));
        // The next system lays out its executable at another path, so app is emptied to keep this
        // system's files out of its tree.
        fs::remove_all(app);
        fs::create_directory(app);
    }
}

TEST_F(SelfUpdateCheck, DeletesTheLeftoverBeforeAskingAServiceThatIsDown) {
    const std::map<std::string, bool> deleted = {
        {"Linux", true}, {"Windows", true}, {"Darwin", false}};
    // An address where no service answers, so every version request fails.
    api_url = "https://127.0.0.1:1";
    for (const auto& [system, gone] : deleted) {
        SCOPED_TRACE(system);
        os = system;
        install_old_program();
        put_file(leftover(), "previous program");
        EXPECT_EQ(run(), UpdateOutcome::carry_on);
        // The map runs Darwin, then Linux, then Windows. On Linux and Windows the leftover is gone
        // even though the request failed; on Darwin it stays.
        EXPECT_EQ(fs::exists(leftover()), !gone);
        EXPECT_EQ(file_io::read(executable()), "old program");
        EXPECT_EQ(log(), Lines{"[WARNING] Automatic client update failed due to API issue."});
    }
}

TEST_F(SelfUpdateCheck, AVersionAnswerThatCannotBeUsedIsAnApiIssue) {
    // Each row is a version answer that cannot be used, whether by status, body shape, value type
    // or version text. Each must end with the same single warning and no dialog.
    const std::map<std::string, std::pair<int, std::string>> answers = {
        {"503", {503, R"({"version": "1.2"})"}},
        {"404 page", {404, "<html>Not Found</html>"}},
        {"not JSON", {200, "<html>captive portal</html>"}},
        {"array", {200, R"(["1.2"])"}},
        {"no version key", {200, R"({"latest": "1.2"})"}},
        {"version is a number", {200, R"({"version": 1.2})"}},
        {"version is no version", {200, R"({"version": "latest"})"}},
        {"tag that would forge a log line",
         {200, R"({"version": "1.2-x\n[2025-01-01 00:00:00,000] [INFO] forged"})"}},
    };
    install_old_program();
    for (const auto& [label, answer] : answers) {
        SCOPED_TRACE(label);
        server.answer("/v1/client/version", answer.first, answer.second);
        EXPECT_EQ(run(), UpdateOutcome::carry_on);
        EXPECT_EQ(log(), Lines{"[WARNING] Automatic client update failed due to API issue."});
        EXPECT_TRUE(dialogs.shown().empty());
    }
    // Exactly one request per row, all to the version path: a bad answer gets no retry and leads
    // to no other request.
    EXPECT_EQ(server.request_count("/v1/client/version"), answers.size());
    EXPECT_EQ(server.requests().size(), answers.size());
}

TEST_F(SelfUpdateCheck, AVersionThatIsNotNewerEndsTheCheck) {
    install_old_program();
    for (const std::string version : {"1.1.1", "1.1.1.0", "1.0.9", "1.1"}) {
        SCOPED_TRACE(version);
        announce(version);
        EXPECT_EQ(run(), UpdateOutcome::carry_on);
        EXPECT_EQ(log(), Lines{"[INFO] Client version check successful."});
    }
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(requested_paths(), Lines(4, "/v1/client/version"));
    EXPECT_EQ(server.requests().front().header("User-Agent"), "QuelmClient/1.1.1");
}

// Declining leaves nothing behind, so the next start asks again.
TEST_F(SelfUpdateCheck, ANewerVersionIsOfferedAndCanBeDeclined) {
    install_old_program();
    publish("new program", package_comment("1.1.10", "linux"));
    // "1.1.10" must count as newer than 1.1.1 by number (10 > 1), not by text. "v1.1.2" is
    // accepted with its prefix and logged as announced.
    for (const std::string version : {"1.1.10", "1.2", "v1.1.2"}) {
        SCOPED_TRACE(version);
        announce(version);
        dialogs.answer_yes_no(false);
        EXPECT_EQ(run(), UpdateOutcome::carry_on);
        EXPECT_EQ(log(), Lines{"[INFO] Found new client version: " + version});
    }
    EXPECT_EQ(dialogs.questions(), Lines(3, question));
    EXPECT_EQ(requested_paths(), Lines(3, "/v1/client/version"));
    EXPECT_EQ(file_io::read(executable()), "old program");
}

}  // namespace
