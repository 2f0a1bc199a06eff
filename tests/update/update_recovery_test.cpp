// What the start does with staging folders that no kill test leaves: damaged journals, folders of
// other processes and of earlier versions, and folders planted to turn the recovery against the
// user: links, FIFOs, huge journals, another user's folder. (update_kill_test covers the folders a
// replacement stopped dead leaves.)

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "journal/swap_journal.h"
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
    // Lays out what files of text cannot: links, FIFOs. `staging` is the case's folder,
    // `outside` a folder beside the program folder that nothing may touch.
    std::function<void(const fs::path& app, const fs::path& staging, const fs::path& outside)>
        lay_out = {};
    // Run in this process rather than a child: the folder carries this process's id.
    bool in_this_process = false;
};

// A path as journals write it: its length, ":", the path.
std::string named(const std::string& path) {
    return std::to_string(path.size()) + ":" + path;
}

std::string own_folder(const std::string& owner) {
    return ".quelm-update-" + owner + "-7";
}

const std::string unreadable =
    "[ERROR] Found the folder of an update that was cut short, whose journal cannot be read";

// Begun and made, with a step after it, so that the undo would undo it.
std::string undone_first_of(const std::string& step) {
    return header + step + "\nfolder " + named("fresh") + "\nend\n";
}

void make_fifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

std::vector<RecoveryCase> recovery_cases() {
    const std::string others = own_folder(std::to_string(::getppid()));
    const std::string dead = own_folder("999999999");
    std::string huge = header;
    for (int step = 0; step < 2'000'000; ++step) {
        huge += "folder " + named("f") + "\n";
    }
    huge += "end\n";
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
         "[WARNING] Found the folder",
         {},
         true},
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
        // Killed after the journal went and before its record of progress did.
        {"removal cut short after the update had ended",
         dead,
         {{"progress", "0\n1\n"}, {"old/quelm-client", "old"}},
         false,
         "[WARNING] Found the folder of an update whose removal was cut short after it had been "
         "finished or undone: "},
        {"links in a folder whose update changed nothing",
         dead,
         {{"new/quelm-client", "half"}},
         false,
         "[WARNING] Found the folder of an update that was cut short before it changed",
         [](const fs::path&, const fs::path& staging, const fs::path& outside) {
             fs::create_directory_symlink(outside, staging / "folder");
             fs::create_symlink(outside / "keep.txt", staging / "file");
         }},
        {"staging folder that is a link",
         dead,
         {},
         true,
         "",
         [](const fs::path&, const fs::path& staging, const fs::path& outside) {
             fs::create_directory_symlink(outside, staging);
         }},
        // The undo would move outside/keep.txt into the program folder.
        {"link inside the staging folder",
         dead,
         {{"journal",
           undone_first_of("move " + named("notes.txt") + " " + named(dead + "/old/keep.txt"))},
          {"progress", "0\n1\n"}},
         true,
         unreadable,
         [](const fs::path&, const fs::path& staging, const fs::path& outside) {
             fs::create_directory_symlink(outside, staging / "old");
         }},
        // The undo would remove outside/keep.txt.
        {"link inside the program folder",
         dead,
         {{"journal", undone_first_of("link " + named("notes.txt") + " " + named("lib/keep.txt"))},
          {"progress", "0\n1\n"}},
         true,
         unreadable,
         [](const fs::path& app, const fs::path&, const fs::path& outside) {
             fs::create_directory_symlink(outside, app / "lib");
         }},
        // The undo would move the program out to outside/quelm-client.
        {"program moved out through a link",
         dead,
         {{"journal",
           undone_first_of("move " + named("lib/quelm-client") + " " + named("quelm-client"))},
          {"progress", "0\n1\n"}},
         true,
         unreadable,
         [](const fs::path& app, const fs::path&, const fs::path& outside) {
             fs::create_directory_symlink(outside, app / "lib");
         }},
        {"step removing the program",
         dead,
         {{"journal", undone_first_of("link " + named("notes.txt") + " " + named("quelm-client"))},
          {"progress", "0\n1\n"}},
         true,
         unreadable},
        // The undo would move the program into the staging folder, which then goes.
        {"step moving the program away",
         dead,
         {{"journal",
           undone_first_of("move " + named(dead + "/gone") + " " + named("quelm-client"))},
          {"progress", "0\n1\n"}},
         true,
         unreadable},
        {"journal that is a link",
         dead,
         {},
         true,
         unreadable,
         [](const fs::path&, const fs::path& staging, const fs::path& outside) {
             write_file(outside / "journal", header + "end\n");
             fs::create_directories(staging);
             fs::create_symlink(outside / "journal", SwapJournal::file_in(staging));
         }},
        {"journal that is a FIFO",
         dead,
         {},
         true,
         unreadable,
         [](const fs::path&, const fs::path& staging, const fs::path&) {
             make_fifo(SwapJournal::file_in(staging));
         }},
        {"progress that is a FIFO",
         dead,
         {{"journal", undone_first_of("folder " + named("made"))}},
         true,
         unreadable,
         [](const fs::path&, const fs::path& staging, const fs::path&) {
             make_fifo(SwapJournal::progress_in(staging));
         }},
        {"journal of two million steps", dead, {{"journal", huge}}, true, unreadable},
    };
}

// Runs the recovery in a child process, so that one that blocks fails the test instead of hanging
// the suite. Returns whether it returned.
bool recovered_in_child(const fs::path& app, const fs::path& program) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        recover_interrupted_updates(app, program, platform::move_file);
        qlog::shutdown();
        const char done = 'y';
        ::_exit(::write(ends[1], &done, 1) == 1 ? 0 : 1);
    }
    ::close(ends[1]);
    pollfd wait{ends[0], POLLIN, 0};
    // Far longer than any recovery takes; only a blocked one reaches it.
    const bool ended = ::poll(&wait, 1, 120'000) == 1;
    char done = 'n';
    const bool returned = ended && ::read(ends[0], &done, 1) == 1 && done == 'y';
    ::close(ends[0]);
    if (!returned) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return returned && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program folder, a staging folder in it, and a folder beside it that nothing may touch.
struct RecoveryFixture {
    TempDir dir;
    fs::path app = dir.path() / "app";
    fs::path outside = dir.path() / "outside";
    fs::path program = app / "quelm-client";
    fs::path log_file = dir.path() / "log.txt";

    void lay_out(const RecoveryCase& test) const {
        fs::remove_all(app);
        fs::remove_all(outside);
        write_file(program, "program");
        write_file(app / "notes.txt", "notes");
        write_file(outside / "keep.txt", "keep");
        fs::create_directory(outside / "empty");
        for (const auto& [name, content] : test.files) {
            write_file(app / test.folder / name, content);
        }
        if (test.lay_out) {
            test.lay_out(app, app / test.folder, outside);
        }
    }

    // Runs the recovery and checks what it left and logged.
    void check(const RecoveryCase& test) const {
        const Tree before = folder_tree(app);
        const Tree outside_before = folder_tree(outside);
        const auto logged = log_lines(log_file).size();
        if (test.in_this_process) {
            recover_interrupted_updates(app, program, platform::move_file);
        } else {
            ASSERT_TRUE(recovered_in_child(app, program)) << "the recovery did not return";
        }

        Tree expected = before;
        if (!test.kept) {
            std::erase_if(expected,
                          [&](const auto& entry) { return entry.first.starts_with(test.folder); });
        }
        EXPECT_EQ(folder_tree(app), expected);
        EXPECT_EQ(folder_tree(outside), outside_before);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(program))) << "the program is gone";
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
};

TEST(UpdateRecovery, LeftoverFoldersAreRemovedOrKeptAndLogged) {
    const RecoveryFixture fixture;
    qlog::init(fixture.log_file);
    for (const auto& test : recovery_cases()) {
        SCOPED_TRACE(test.label);
        fixture.lay_out(test);
        fixture.check(test);
    }
    qlog::shutdown();
}

// Its owner could change it between the checks and the changes they allow.
TEST(UpdateRecovery, AnotherUsersFolderIsLeftAlone) {
    const RecoveryFixture fixture;
    const std::string folder = own_folder("999999999");
    const RecoveryCase test{
        "another user's folder",
        folder,
        {{"journal", undone_first_of("folder " + named("made"))}, {"progress", "0\n1\n"}},
        true,
        "[WARNING] Found the folder of an update that belongs to another "
        "user: "};
    fixture.lay_out(test);
    fs::create_directory(fixture.app / "made");
    if (::chown((fixture.app / folder).c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "this user cannot give a folder to another one";
    }
    qlog::init(fixture.log_file);
    fixture.check(test);
    qlog::shutdown();
}

}  // namespace
