// What the start does with staging folders that no kill test leaves: damaged journals, folders of
// other processes and of earlier versions. (update_kill_test covers the folders a replacement
// stopped dead leaves.)

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/platform.h"
#include "support/folder_tree.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "update/update_recovery.h"

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

namespace {

const std::string header = "quelm-update-journal 1\n";

struct RecoveryCase {
    std::string label;
    std::string folder;                        // below the program folder
    std::map<std::string, std::string> files;  // below that folder; "journal" among them or not
    bool kept;
    std::string logged;  // the start of the one line logged, or nothing
};

// A path as journals write it: its length, ":", the path.
std::string named(const std::string& path) {
    return std::to_string(path.size()) + ":" + path;
}

std::string own_folder(const std::string& owner) {
    return ".quelm-update-" + owner + "-7";
}

std::vector<RecoveryCase> recovery_cases() {
    const std::string others = own_folder(std::to_string(::getppid()));
    const std::string dead = own_folder("999999999");
    return {
        {"cut short during extraction",
         dead,
         {{"new/quelm-client", "half"}},
         false,
         "[WARNING] Found the folder of an update that was cut short before it changed"},
        {"an earlier version's folder",
         ".quelm-update-12345",
         {{"x", "x"}},
         false,
         "[WARNING] Found the folder of an update that was cut short before it changed"},
        {"this process's id, from an earlier process",
         own_folder(std::to_string(::getpid())),
         {{"x", "x"}},
         false,
         "[WARNING] Found the folder"},
        {"another process updating right now", others, {{"new/quelm-client", "half"}}, true, ""},
        {"journal is no journal",
         dead,
         {{"journal", "garbage"}},
         true,
         "[ERROR] Found the folder of an update that was cut short, whose journal cannot be read"},
        {"journal without its end",
         dead,
         {{"journal", header + "move " + named("notes.txt") + " " + named(dead + "/old/0") + "\n"}},
         true,
         "[ERROR] Found the folder of an update that was cut short, whose journal cannot be read"},
        {"journal leading out of the folder",
         dead,
         {{"journal", header + "move " + named("../outside") + " " + named("notes") + "\nend\n"},
          {"progress", "0\n"}},
         true,
         "[ERROR] Found the folder of an update that was cut short, whose journal cannot be read"},
        {"record of steps damaged",
         dead,
         {{"journal", header + "folder " + named("fresh") + "\nend\n"}, {"progress", "0\n5\n"}},
         true,
         "[ERROR] Found the folder of an update that was cut short, whose journal cannot be read"},
        // The number cut short was written before its step: nothing was made.
        {"record cut short",
         dead,
         {{"journal", header + "folder " + named("fresh") + "\nend\n"}, {"progress", "0"}},
         false,
         "[WARNING] Found the folder of an update that was cut short: "},
        // notes.txt was moved aside and is gone from there too.
        {"a file missing from both places",
         dead,
         {{"journal", header + "move " + named("notes.txt") + " " + named("gone") + "\nfolder " +
                          named("fresh") + "\nend\n"},
          {"progress", "0\n1\n"}},
         true,
         "[ERROR] Found the folder of an update that was cut short: "},
    };
}

TEST(UpdateRecovery, LeftoverFoldersAreRemovedOrKeptAndLogged) {
    const TempDir dir;
    const fs::path app = dir.path() / "app";
    const fs::path log_file = dir.path() / "log.txt";
    qlog::init(log_file);
    for (const auto& test : recovery_cases()) {
        SCOPED_TRACE(test.label);
        fs::remove_all(app);
        write_file(app / "quelm-client", "program");
        for (const auto& [name, content] : test.files) {
            write_file(app / test.folder / name, content);
        }
        const Tree before = folder_tree(app);
        const auto logged = log_lines(log_file).size();
        recover_interrupted_updates(app, platform::move_file);

        Tree expected = before;
        if (!test.kept) {
            std::erase_if(expected,
                          [&](const auto& entry) { return entry.first.starts_with(test.folder); });
        }
        EXPECT_EQ(folder_tree(app), expected);
        const auto lines = log_lines(log_file);
        if (test.logged.empty()) {
            EXPECT_EQ(lines.size(), logged);
        } else {
            ASSERT_EQ(lines.size(), logged + 1);
            EXPECT_TRUE(lines.back().starts_with(test.logged)) << lines.back();
            EXPECT_NE(lines.back().find((app / test.folder).string()), std::string::npos)
                << lines.back();
        }
    }
    qlog::shutdown();
}

}  // namespace
