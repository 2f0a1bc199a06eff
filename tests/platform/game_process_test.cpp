/*
 * Tests how the game process is recognised. `is_game_running` is fed single hand-built
 * `RunningProcess` records (executable, first argument, working folder) together with an OS name,
 * so the Linux, Windows and macOS rules are all checked on any host. `game_running` is tested
 * against real child processes started in temporary flavor folders. Because the system's process
 * list changes with a delay, `shows` polls it until the expected answer appears.
 */
#include "platform/game_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/child_process.h"
#include "support/scoped_current_path.h"
#include "support/temp_dir.h"
#include "support/zip_inspection.h"

namespace fs = std::filesystem;
using platform::RunningProcess;

namespace {

TEST(GameProcess, EachSystemsRuleTellsTheGameFromOtherProcesses) {
    // One record with the flavor folder and the OS whose rule applies; `running` is the expected
    // answer.
    struct Case {
        std::string os;
        std::string flavor;
        RunningProcess process;
        bool running;
    };
    // The Linux rows show that letter case in the name is ignored and that a working folder below
    // the flavor folder counts. Trailing separators on either side are ignored. "_retail_2" is not
    // inside "_retail_", and the parent folder doesn't count either. A matching executable with
    // the first argument "sleep" is not recognised, so on Linux only the first argument and the
    // working folder matter. On Windows any executable anywhere below the flavor folder matches,
    // in any letter case, and its name is not checked.
    const std::vector<Case> cases = {
        // Linux: the first argument's name, after "/" or "\", and the working folder.
        {"Linux",
         "/games/wow/_retail_",
         {{}, "/games/wow/_retail_/Wow.exe", "/games/wow/_retail_"},
         true},
        {"Linux",
         "/games/wow/_retail_",
         {{}, "C:\\World of Warcraft\\_retail_\\WOW.EXE", "/games/wow/_retail_/Cache"},
         true},
        {"Linux", "/games/wow/_classic_", {{}, "WowClassic.exe", "/games/wow/_classic_"}, true},
        {"Linux", "/games/wow/_ptr_", {{}, "z:\\wow\\_ptr_\\wowt.exe", "/games/wow/_ptr_"}, true},
        {"Linux", "/games/wow/_beta_", {{}, "WowB.exe", "/games/wow/_beta_"}, true},
        {"Linux",
         "/games/wow/_classic_ptr_",
         {{}, "WowClassicT.exe", "/games/wow/_classic_ptr_"},
         true},
        {"Linux",
         "/games/wow/_classic_beta_",
         {{}, "WowClassicB.exe", "/games/wow/_classic_beta_/"},
         true},
        {"Linux", "/games/wow/_retail_/", {{}, "Wow.exe", "/games/wow/_retail_"}, true},
        {"Linux", "/games/wow/_retail_", {{}, "Wow.exe", "/games/wow/_retail_2"}, false},
        {"Linux", "/games/wow/_retail_", {{}, "Wow.exe", "/games/wow"}, false},
        {"Linux", "/games/wow/_retail_", {{}, "Wow.exe.bak", "/games/wow/_retail_"}, false},
        {"Linux", "/games/wow/_retail_", {{}, "NotWow.exe", "/games/wow/_retail_"}, false},
        {"Linux", "/games/wow/_retail_", {{}, "wine", "/games/wow/_retail_"}, false},
        {"Linux", "/games/wow/_retail_", {"/games/wow/_retail_/Wow.exe", "sleep", "/tmp"}, false},
        // Windows: the executable in the flavor folder, any letter case.
        {"Windows",
         "C:\\Games\\World of Warcraft\\_retail_",
         {"c:\\games\\world of warcraft\\_RETAIL_\\Wow.exe", {}, {}},
         true},
        {"Windows",
         "C:\\Games\\World of Warcraft\\_retail_\\",
         {"C:\\Games\\World of Warcraft\\_retail_\\x64\\Other.exe", {}, {}},
         true},
        {"Windows",
         "C:\\Games\\World of Warcraft\\_retail_",
         {"C:\\Games\\World of Warcraft\\_classic_\\WowClassic.exe", {}, {}},
         false},
        {"Windows",
         "C:\\Games\\World of Warcraft\\_retail_",
         {"C:\\Games\\World of Warcraft\\_retail_2\\Wow.exe", {}, {}},
         false},
        {"Windows",
         "C:\\Games\\World of Warcraft\\_retail_",
         {"C:\\Games\\World of Warcraft\\Launcher.exe", {}, {}},
         false},
        // macOS: the executable inside the flavor folder's application bundle.
        {"Darwin",
         "/Applications/World of Warcraft/_retail_",
         {"/Applications/World of Warcraft/_retail_/World of Warcraft.app/Contents/MacOS/World of "
          "Warcraft",
          {},
          {}},
         true},
        {"Darwin",
         "/Applications/World of Warcraft/_retail_",
         {"/Applications/World of Warcraft/_classic_/World of Warcraft "
          "Classic.app/Contents/MacOS/World of Warcraft Classic",
          {},
          {}},
         false},
        {"Darwin",
         "/Applications/World of Warcraft/_retail_",
         {{}, "Wow.exe", "/Applications/World of Warcraft/_retail_"},
         false},
    };
    for (const auto& c : cases) {
        // Traces the whole record, so a failing row can be identified.
        SCOPED_TRACE(c.os + " " + c.flavor + " " + c.process.executable.string() + " " +
                     c.process.first_argument + " " + c.process.working_folder.string());
        // The record is passed as a one-element process list.
        EXPECT_EQ(platform::is_game_running({c.process}, c.flavor, c.os), c.running);
    }
}

// Waits until the process list shows whether the game runs from `flavor` as `expected`.
bool shows(const fs::path& flavor, bool expected) {
    // At most 200 tries 25 ms apart, about five seconds; returns as soon as the answer matches.
    for (int tries = 0; tries < 200; ++tries) {
        if (platform::game_running(flavor) == expected) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

TEST(GameProcess, RealProcessesAreFoundByTheirNameAndWorkingFolder) {
    TempDir temp;
    // `_classic_` serves as the other flavor, and `Cache` is a folder below retail, used to test
    // nested working folders.
    const auto retail = temp.make_folder("World of Warcraft/_retail_");
    const auto classic = temp.make_folder("World of Warcraft/_classic_");
    const auto cache = temp.make_folder("World of Warcraft/_retail_/Cache");
    // A symlink named Wow.exe that points to sleep: started through it, the process has a matching
    // first argument but really runs sleep.
    const auto linked = temp.path() / "bin" / "Wow.exe";
    fs::create_directories(linked.parent_path());
    fs::create_symlink(*find_program("sleep"), linked);
    // Baseline: before any child is started, nothing may count as running from retail.
    EXPECT_TRUE(shows(retail, false));

    struct Case {
        std::string what;
        std::vector<std::string> command;
        fs::path working_folder;
        bool retail_running;
    };
    // Python replaces itself with sleep under the first argument Wine gives a Windows program.
    const auto exec_as = [](const std::string& first_argument) {
        return std::vector<std::string>{python_program(),
                                        "-c",
                                        "import os, sys; os.execv(sys.argv[1], sys.argv[2:])",
                                        find_program("sleep")->string(),
                                        first_argument,
                                        "60"};
    };
    // "WowClassicT.EXE" in the retail folder still counts as retail, so any known executable name
    // is accepted and the working folder decides the flavor.
    const std::vector<Case> cases = {
        {"linked sleep named Wow.exe in the flavor folder", {linked.string(), "60"}, retail, true},
        {"the same below the flavor folder", {linked.string(), "60"}, cache, true},
        {"the same in another flavor", {linked.string(), "60"}, classic, false},
        {"a Windows path as first argument",
         exec_as("C:\\Program Files\\World of Warcraft\\_retail_\\WowClassicT.EXE"), retail, true},
        {"another program in the flavor folder", exec_as("C:\\Windows\\notepad.exe"), retail,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ChildProcess> process;
        {
            const ScopedCurrentPath in_folder(c.working_folder);
            process = std::make_unique<ChildProcess>(c.command);
        }
        if (c.retail_running) {
            EXPECT_TRUE(shows(retail, true));
            // While retail counts as running, classic must not.
            EXPECT_FALSE(platform::game_running(classic));
        } else {
            // Long enough for the exec to have happened.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_FALSE(platform::game_running(retail));
        }
        // Destroying the child terminates and reaps it, after which the game must no longer show
        // as running.
        process.reset();
        EXPECT_TRUE(shows(retail, false));
    }
}

}  // namespace
