// A replacement stopped dead at each of its changes on the disk in turn, as a kill or a power loss
// stops it, in a real process; then the next start's recovery. Every time the program folder must
// hold the old program or the new one, whole, with nothing else changed and no staging folder.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/log.h"
#include "platform/platform.h"
#include "support/child_process.h"
#include "support/folder_tree.h"
#include "support/log_lines.h"
#include "support/scoped_env.h"
#include "support/tar_builder.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "update/update_recovery.h"

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

namespace {

struct KillCase {
    std::string os;
    std::string executable;
    Tree before;
    std::string package;
    Tree after;
};

std::vector<KillCase> kill_cases() {
    return {
        {"Linux",
         "quelm-client",
         // A leftover that could not be deleted at start goes with the update.
         {{"quelm-client", "old program"},
          {"quelm-client.old", "older program"},
          {"notes.txt", "the user's"}},
         TarBuilder().file("quelm-client", "new program").file("README", "x").bytes(),
         {{"quelm-client", "new program"},
          {"quelm-client.old", "old program"},
          {"notes.txt", "the user's"}}},
        {"Windows",
         "Quelm Client.exe",
         {{"Quelm Client.exe", "old program"},
          {"README.txt", "old readme"},
          {"Media", "<folder>"},
          {"Media/logo.png", "old logo"},
          {"settings.ini", "the user's"}},
         ZipBuilder()
             .file("Quelm Client.exe", "new program")
             .file("README.txt", "new readme")
             .file("Media/logo.png", "new logo")
             .file("plugins/styles/qwindows.dll", "new style")
             .bytes(),
         {{"Quelm Client.exe", "new program"},
          {"Quelm Client.exe.old", "old program"},
          {"README.txt", "new readme"},
          {"Media", "<folder>"},
          {"Media/logo.png", "new logo"},
          {"plugins", "<folder>"},
          {"plugins/styles", "<folder>"},
          {"plugins/styles/qwindows.dll", "new style"},
          {"settings.ini", "the user's"}}},
    };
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

    // Runs the replacement in a child process told to stop dead at its `stop`-th change.
    int replace_in_child(const KillCase& test, int stop, std::string& errors) const {
        const ScopedEnv stop_at("QUELM_UPDATE_STOP_AT", std::to_string(stop));
        ChildProcess child(
            {QUELM_REPLACE_CHILD_EXE, test.os, package.string(), (app / test.executable).string()},
            ChildProcess::Output::discard, ChildProcess::Output::capture);
        errors = child.read_all(std::chrono::seconds(30));
        return child.wait();
    }

    TempDir dir;
    fs::path app = dir.path() / "app";
    fs::path package = dir.path() / "package";
    fs::path log_file = dir.path() / "log.txt";
};

TEST_F(UpdateKill, EveryStopLeavesOneWholeProgramAfterTheNextStart) {
    qlog::init(log_file);
    for (const auto& test : kill_cases()) {
        SCOPED_TRACE(test.os);
        file_io::write_atomically(package, test.package);
        int old_kept = 0;
        int new_kept = 0;
        for (int stop = 1;; ++stop) {
            SCOPED_TRACE(testing::Message() << "stopped before change " << stop);
            ASSERT_LT(stop, 200) << "the replacement never ran to its end";
            lay_out(test.before);
            std::string errors;
            const int status = replace_in_child(test, stop, errors);
            if (status == 0) {
                // Past its last change: it ran to its end.
                EXPECT_EQ(folder_tree(app), test.after);
                break;
            }
            ASSERT_EQ(status, 128 + SIGKILL) << errors;

            const bool left_a_folder = holds_staging_folder(app);
            const auto logged = log_lines(log_file).size();
            recover_interrupted_updates(app, platform::move_file);
            const auto lines = log_lines(log_file);
            ASSERT_EQ(lines.size(), logged + (left_a_folder ? 1 : 0));
            if (left_a_folder) {
                EXPECT_TRUE(lines.back().starts_with("[WARNING] Found the folder of an update"))
                    << lines.back();
            }

            const Tree now = folder_tree(app);
            if (now == test.before) {
                ++old_kept;
            } else {
                EXPECT_EQ(now, test.after);
                ++new_kept;
            }
            if (test.os == "Linux") {
                EXPECT_EQ(fs::status(app / test.executable).permissions(), fs::perms(0755));
            }
        }
        // Both outcomes were met, so the stops reached into the replacement itself.
        EXPECT_GT(old_kept, 3);
        EXPECT_GT(new_kept, 0);
    }
}

}  // namespace
