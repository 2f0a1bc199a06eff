/*
 * Runs the built program as a child process from inside the installation. Its configuration, API
 * address, CA bundle and an offscreen display come from environment variables. Once a status line
 * shows that the addons were evaluated, the test sends SIGTERM and then, in a fresh run, SIGINT.
 * Each run must exit with status 0, and the last line of its log must be the closing message.
 */
#include <csignal>
#include <filesystem>

#include "gui_fixture.h"
#include "support/child_process.h"
#include "support/log_lines.h"

namespace fs = std::filesystem;

// The program itself, started from inside an installation: an end requested by the system or
// by Ctrl+C closes it in order, after the window has come up and evaluated the addons.
class EndSignals : public GuiFixture {};

TEST_F(EndSignals, CloseTheProgramInOrderWithStatus0) {
    make_installation({"_retail_", "_classic_"});
    serve_catalogue("13.80", "2.5");
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        // Each signal gets its own config home, so each log starts empty and its last line belongs
        // to that run.
        const fs::path home = dir.make_folder("home-" + std::to_string(signal_number));
        ScopedEnv config_home("XDG_CONFIG_HOME", home.string());
        ScopedEnv api("QUELMCLIENT_API_URL", server.url(""));
        ScopedEnv bundle("QUELMCLIENT_CA_BUNDLE", TestHttpsServer::certificate().string());
        ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
        ScopedCurrentPath inside(installation());

        ChildProcess program({QUELM_CLIENT_EXE}, ChildProcess::Output::capture,
                             ChildProcess::Output::discard);
        bool evaluated = false;
        // read_line returns nothing on timeout or end of output, which ends the loop with
        // evaluated still false.
        while (auto line = program.read_line(std::chrono::seconds(20))) {
            if (line->find("[INFO] Quelm status: ") != std::string::npos) {
                evaluated = true;
                break;
            }
        }
        ASSERT_TRUE(evaluated);
        program.send_signal(signal_number);
        EXPECT_EQ(program.wait_for(std::chrono::seconds(20)), 0);
        const auto lines = log_lines(home / "QuelmClient" / "log.txt");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "[INFO] Closing application");
    }
}
