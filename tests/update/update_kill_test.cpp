// A replacement stopped dead at each of its changes on the disk in turn, as a kill or a power loss
// stops it, in a real process; then the next start's recovery. Every time the program folder must
// hold the old program or the new one, whole, with nothing else changed and no staging folder:
// also when the new version fails its self-check, or is rolled back once in place.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/log.h"
#include "platform/platform.h"
#include "support/folder_tree.h"
#include "support/log_lines.h"
#include "support/scoped_env.h"
#if !defined(_WIN32)
#include "support/tar_builder.h"
#endif
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "update/update_recovery.h"

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

namespace {

struct KillCase {
    std::string label;
    std::string os;
    std::string executable;
    std::vector<std::string> mode;  // the helper's arguments after the executable
    Tree before;
    std::string package;
    Tree after;  // when the helper ran to its end
    // What a stop may leave after the next start, besides `before` and `after`: each is met at
    // least once.
    std::vector<Tree> also_whole;
    int status = 0;  // the helper's, when it ran to its end
};

const Tree windows_before = {{"Quelm Client.exe", "old program"},
                             {"README.txt", "old readme"},
                             {"Media", "<folder>"},
                             {"Media/logo.png", "old logo"},
                             {"settings.ini", "the user's"}};
const Tree windows_after = {
    {"Quelm Client.exe", "new program"}, {"Quelm Client.exe.old", "old program"},
    {"README.txt", "new readme"},        {"Media", "<folder>"},
    {"Media/logo.png", "new logo"},      {"plugins", "<folder>"},
    {"plugins/styles", "<folder>"},      {"plugins/styles/qwindows.dll", "new style"},
    {"settings.ini", "the user's"}};

Tree with(Tree tree, const std::string& name, const std::string& content) {
    tree[name] = content;
    return tree;
}

std::vector<KillCase> kill_cases() {
    const std::string windows_package = ZipBuilder()
                                            .file("Quelm Client.exe", "new program")
                                            .file("README.txt", "new readme")
                                            .file("Media/logo.png", "new logo")
                                            .file("plugins/styles/qwindows.dll", "new style")
                                            .bytes();
    return {
#if !defined(_WIN32)
        {"Linux update",
         "Linux",
         "quelm-client",
         {},
         // A leftover that could not be deleted at start goes with the update.
         {{"quelm-client", "old program"},
          {"quelm-client.old", "older program"},
          {"notes.txt", "the user's"}},
         TarBuilder().file("quelm-client", "new program").file("README", "x").bytes(),
         {{"quelm-client", "new program"},
          {"quelm-client.old", "old program"},
          {"notes.txt", "the user's"}},
         {{{"quelm-client", "new program"},
           {"quelm-client.old", "old program"},
           {"notes.txt", "the user's"}}},
         0},
            // The new version fails its self-check: the program never changes, whatever the stop.
            {"Linux release that fails its self-check",
             "Linux",
             "quelm-client",
             {"--self-check", "1.2"},
             {{"quelm-client", "old program"}, {"notes.txt", "the user's"}},
             TarBuilder().file("quelm-client", "#!/bin/sh\nexit 3\n", 0755).bytes(),
             {{"quelm-client", "old program"},
              {"quelm-client.failed", "#!/bin/sh\nexit 3\n"},
              {"notes.txt", "the user's"}},
             {{{"quelm-client", "old program"},
               {"quelm-client.failed", "#!/bin/sh\nexit 3\n"},
               {"notes.txt", "the user's"}}},
             1},
#endif
            {"Windows update", "Windows",     "Quelm Client.exe", {}, windows_before,
             windows_package,  windows_after, {windows_after},    0},
            // Rolled back once in place: a stop in the rollback leaves the update whole, or the
            // previous program.
            {"Windows update rolled back",
             "Windows",
             "Quelm Client.exe",
             {"--roll-back"},
             windows_before,
             windows_package,
             with(windows_before, "Quelm Client.exe.failed", "new program"),
             {windows_after},
             0},
    };
}

// The helper that runs one replacement: beside the test program on Windows, where the build's
// paths are not the ones wine shows.
std::string replace_child() {
#if defined(_WIN32)
    return platform::path_to_utf8(platform::executable_path().parent_path() /
                                  "windows_update_replace_child.exe");
#else
    return QUELM_REPLACE_CHILD_EXE;
#endif
}

bool holds_staging_folder(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".quelm-update-")) {
            return true;
        }
    }
    return false;
}

class UpdateKill : public testing::Test {
  protected:
    ~UpdateKill() override { qlog::shutdown(); }

    void lay_out(const Tree& tree) const {
        fs::remove_all(app);
        fs::create_directory(app);
        for (const auto& [name, content] : tree) {
            if (content == "<folder>") {
                fs::create_directories(app / name);
            } else {
                write_file(app / name, content);
                fs::permissions(app / name, fs::perms(0755), fs::perm_options::replace);
            }
        }
    }

    // Runs the replacement in a child process told to stop dead at its `stop`-th change; returns
    // its exit status, -1 for a signal.
    int replace_in_child(const KillCase& test, int stop) const {
        const ScopedEnv stop_at("QUELM_STOP_AT", std::to_string(stop));
        std::vector<std::string> arguments = {replace_child(), test.os,
                                              platform::path_to_utf8(package),
                                              platform::path_to_utf8(app / test.executable)};
        arguments.insert(arguments.end(), test.mode.begin(), test.mode.end());
        const auto ended = platform::start_watched(arguments);
        if (!ended) {
            throw std::runtime_error("cannot start " + replace_child());
        }
        for (;;) {
            if (const auto status = ended()) {
                return *status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    TempDir dir;
    fs::path app = dir.path() / "app";
    fs::path package = dir.path() / "package";
    fs::path log_file = dir.path() / "log.txt";
};

TEST_F(UpdateKill, EveryStopLeavesOneWholeProgramAfterTheNextStart) {
    qlog::init(log_file);
    for (const auto& test : kill_cases()) {
        SCOPED_TRACE(test.label);
        file_io::write_atomically(package, test.package);
        int old_kept = 0;
        std::vector<int> also_met(test.also_whole.size(), 0);
        for (int stop = 1;; ++stop) {
            SCOPED_TRACE(testing::Message() << "stopped before change " << stop);
            ASSERT_LT(stop, 200) << "the replacement never ran to its end";
            lay_out(test.before);
            const int status = replace_in_child(test, stop);
            if (status == test.status) {
                // Past its last change: it ran to its end.
                EXPECT_EQ(folder_tree(app), test.after);
                break;
            }
            // (platform::end_process_at_once ends a Windows process with 137.)
            ASSERT_EQ(status, platform::os_name() == "Windows" ? 137 : -1);

            const bool left_a_folder = holds_staging_folder(app);
            const auto logged = log_lines(log_file).size();
            recover_interrupted_updates(app, app / test.executable, platform::move_file);
            const auto lines = log_lines(log_file);
            ASSERT_EQ(lines.size(), logged + (left_a_folder ? 1 : 0));
            if (left_a_folder) {
                EXPECT_TRUE(lines.back().starts_with("[WARNING] Found the folder of an update"))
                    << lines.back();
            }

            const Tree now = folder_tree(app);
            const auto whole = std::find(test.also_whole.begin(), test.also_whole.end(), now);
            if (now == test.before) {
                ++old_kept;
            } else if (whole != test.also_whole.end()) {
                ++also_met[static_cast<std::size_t>(whole - test.also_whole.begin())];
            } else if (now != test.after) {
                ADD_FAILURE() << "no program is whole: " << testing::PrintToString(now);
            }
            if (test.os == "Linux") {
                EXPECT_EQ(fs::status(app / test.executable).permissions(), fs::perms(0755));
            }
        }
        // Every outcome was met, so the stops reached into the replacement itself.
        EXPECT_GT(old_kept, 3);
        EXPECT_EQ(std::count(also_met.begin(), also_met.end(), 0), 0);
    }
}

}  // namespace
