// Every change of a player's folders (an addon install, update and removal, a restore of the
// whole settings folder, an account, a character, a file) stopped dead at each of its changes on
// the disk in turn, as a kill or a power loss stops it, in a real process; then the next start's
// recovery. Every time the flavor folder must hold everything as it was before or as it is after,
// whole, with no staging folder left.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "game/folder_swap.h"
#include "game/wow_client.h"
#include "platform/platform.h"
#include "support/folder_tree.h"
#include "support/log_lines.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;
using Files = std::map<std::string, std::string>;

namespace {

// The helper that runs one change: beside the test program on Windows, where the build's paths
// are not the ones wine shows.
std::string swap_child() {
#if defined(_WIN32)
    return platform::path_to_utf8(platform::executable_path().parent_path() /
                                  "windows_game_swap_child.exe");
#else
    return QUELM_SWAP_CHILD_EXE;
#endif
}

// `files` with the folders above them, as folder_tree shows them.
Tree tree_of(const Files& files) {
    Tree tree;
    for (const auto& [path, content] : files) {
        tree[path] = content;
        for (auto folder = fs::path(path).parent_path(); !folder.empty();
             folder = folder.parent_path()) {
            tree[folder.generic_string()] = "<folder>";
        }
    }
    return tree;
}

bool under(const std::string& path, const std::string& part) {
    return path == part || path.starts_with(part + "/");
}

// `now` with the part `part` (a path below the flavor folder) taken from `then`.
Files with_part(Files now, const Files& then, const std::string& part) {
    std::erase_if(now, [&](const auto& file) { return under(file.first, part); });
    for (const auto& [path, content] : then) {
        if (under(path, part)) {
            now.emplace(path, content);
        }
    }
    return now;
}

Files joined(Files files, const Files& more) {
    for (const auto& [path, content] : more) {
        files[path] = content;
    }
    return files;
}

// The settings on the day of the backup, and the day after.
const Files day_one = {
    {"WTF/Config.wtf", "SET a 1\n"},
    {"WTF/Account/ACC1/SavedVariables/Tavro.lua", "tavro = 1\n"},
    {"WTF/Account/ACC1/Realm/Char/AddOns.txt", "Tavro: enabled\n"},
    {"WTF/Account/ACC1/Realm/Char/SavedVariables/Tavro.lua", "char = 1\n"},
    {"WTF/Account/ACC1/Gone/Char/layout.txt", "layout 1\n"},
    {"WTF/Account/ACC2/bindings.wtf", "bind A\n"},
};
const Files day_two = {
    {"WTF/Config.wtf", "SET a 22\n"},
    {"WTF/Account/ACC1/SavedVariables/Tavro.lua", "tavro = 2\n"},
    {"WTF/Account/ACC1/Realm/Char/new.txt", "new\n"},
    {"WTF/Account/ACC1/Realm/Char/SavedVariables/Tavro.lua", "char = 1\n"},
    {"WTF/Account/ACC2/bindings.wtf", "bind A\n"},
};

const Files others = {
    {"Interface/AddOns/Other/Other.toc", "not ours"},
    {"Interface/AddOns/Shared/kept.lua", "kept"},
};
const Files old_copy = {
    {"Interface/AddOns/Tavro/Tavro.toc", "## Version: 1.0"},
    {"Interface/AddOns/Tavro/old.lua", "stale"},
    {"Interface/AddOns/Tavro_Options/options.lua", "old options"},
    {"Interface/AddOns/Shared/lib.lua", "old lib"},
};
const Files new_copy = {
    {"Interface/AddOns/Tavro/Tavro.toc", "## Version: 2.0"},
    {"Interface/AddOns/Tavro/Locale/deDE.lua", "new"},
    {"Interface/AddOns/Tavro_Options/options.lua", "new options"},
    {"Interface/AddOns/Shared/lib.lua", "new lib"},
};

std::string package() {
    ZipBuilder zip;
    for (const auto& [path, content] : new_copy) {
        zip.file(path.substr(std::string("Interface/AddOns/").size()), content);
    }
    return zip.bytes();
}

struct KillCase {
    std::string label;
    // The change, then what follows the flavor folder and the backups.
    std::vector<std::string> arguments;
    Files before;
    Files after;
};

// How a case is named in the list of tests.
void PrintTo(const KillCase& test, std::ostream* out) {
    *out << test.label;
}

std::vector<KillCase> kill_cases() {
    const Files settings = day_two;
    const Files installed = joined(joined(others, old_copy), settings);
    std::vector<KillCase> cases = {
        {"install",
         {"install", "<package>", "Tavro", "Tavro_Options"},
         joined(others, settings),
         joined(joined(others, new_copy), settings)},
        {"update",
         {"install", "<package>", "Tavro", "Tavro_Options"},
         installed,
         joined(joined(others, new_copy), settings)},
        {"removal",
         {"remove", "Tavro", "Tavro_Options", "Missing"},
         installed,
         joined(joined(others, {{"Interface/AddOns/Shared/lib.lua", "old lib"}}), settings)},
    };
    for (const std::string part :
         {"", "Account/ACC1", "Account/ACC1/Realm/Char", "Config.wtf", "Account/ACC1/Gone/Char"}) {
        cases.push_back({"restore of WTF/" + part,
                         {"restore", "<backup>", part},
                         installed,
                         with_part(installed, day_one, part.empty() ? "WTF" : "WTF/" + part)});
    }
    return cases;
}

class SwapFolders : public testing::Test {
  protected:
    void SetUp() override {
        qlog::init(log_file);
        write_file(dir.path() / "package.zip", package());
        // The daily backup of day one.
        lay_out(day_one);
        fs::create_directories(backups);
        WoWClient client(flavor, backups, platform::os_name());
        ASSERT_TRUE(client.backup_wtf(std::chrono::system_clock::now()));
        for (const auto& entry : fs::directory_iterator(backups)) {
            daily = entry.path();
        }
    }
    ~SwapFolders() override { qlog::shutdown(); }

    void lay_out(const Files& files) const {
        fs::remove_all(flavor);
        fs::create_directories(flavor / "Interface" / "AddOns");
        for (const auto& [path, content] : files) {
            write_file(flavor / path, content);
        }
        // The before-restore archives of earlier runs go.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(backups, error)) {
            if (entry.path() != daily) {
                fs::remove(entry.path());
            }
        }
    }

    // Runs the change in a child process told to stop dead at its `stop`-th change; returns its
    // exit status, -1 for a signal.
    int change_in_child(const KillCase& test, int stop) const {
        std::vector<std::string> arguments = {swap_child(), test.arguments.front(),
                                              platform::path_to_utf8(flavor),
                                              platform::path_to_utf8(backups)};
        for (const auto& argument : std::vector(test.arguments.begin() + 1, test.arguments.end())) {
            arguments.push_back(argument == "<package>"
                                    ? platform::path_to_utf8(dir.path() / "package.zip")
                                : argument == "<backup>" ? platform::path_to_utf8(daily)
                                                         : argument);
        }
        const ScopedEnv stop_at("QUELM_STOP_AT", std::to_string(stop));
        const auto ended = platform::start_watched(arguments);
        if (!ended) {
            throw std::runtime_error("cannot start " + swap_child());
        }
        for (;;) {
            if (const auto status = ended()) {
                return *status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    bool holds_staging_folder() const {
        for (const auto& folder : {flavor, flavor / "Interface" / "AddOns"}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.path().filename().string().starts_with(".quelm-staging-")) {
                    return true;
                }
            }
        }
        return false;
    }

    TempDir dir;
    fs::path flavor = dir.path() / "World of Warcraft" / "_retail_";
    fs::path backups = dir.path() / "Backups";
    fs::path log_file = dir.path() / "log.txt";
    fs::path daily;
};

class SwapKill : public SwapFolders, public testing::WithParamInterface<KillCase> {};

TEST_P(SwapKill, EveryStopLeavesTheFlavorWholeAfterTheNextStart) {
    const KillCase& test = GetParam();
    const Tree before = tree_of(test.before);
    const Tree after = tree_of(test.after);
    ASSERT_NE(before, after);
    int before_kept = 0;
    int after_kept = 0;
    for (int stop = 1;; ++stop) {
        SCOPED_TRACE(testing::Message() << "stopped before change " << stop);
        ASSERT_LT(stop, 300) << "the change never ran to its end";
        lay_out(test.before);
        const int status = change_in_child(test, stop);
        if (status == 0) {
            // Past its last change: it ran to its end.
            EXPECT_EQ(folder_tree(flavor), after);
            break;
        }
        // (platform::end_process_at_once ends a Windows process with 137.)
        ASSERT_EQ(status, platform::os_name() == "Windows" ? 137 : -1);

        const bool left_a_folder = holds_staging_folder();
        const auto logged = log_lines(log_file).size();
        WoWClient(flavor, backups, platform::os_name()).recover_swaps();
        const auto lines = log_lines(log_file);
        ASSERT_EQ(lines.size(), logged + (left_a_folder ? 1 : 0));
        if (left_a_folder) {
            EXPECT_TRUE(lines.back().starts_with("[WARNING] Found the folder of")) << lines.back();
        }

        const Tree now = folder_tree(flavor);
        if (now == before) {
            ++before_kept;
        } else {
            EXPECT_EQ(now, after);
            ++after_kept;
        }
    }
    // Both outcomes were met, so the stops reached into the change itself.
    EXPECT_GT(before_kept, 2);
    EXPECT_GT(after_kept, 0);
}

INSTANTIATE_TEST_SUITE_P(EachChange, SwapKill, testing::ValuesIn(kill_cases()),
                         [](const testing::TestParamInfo<KillCase>& info) {
                             std::string name;
                             for (const char c : info.param.label) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// The daily backup leaves out the program's own folders inside WTF (a restore's staging folder
// that a crash of an earlier version left there).
TEST_F(SwapFolders, TheDailyBackupLeavesOutTheProgramsFoldersInsideWtf) {
    lay_out(day_two);
    write_file(flavor / "WTF/Account/ACC1/.quelm-staging-0123456789abcdef/old/Char/x.txt", "old");
    write_file(flavor / "WTF/.quelm-staging-12-34/new/WTF/Config.wtf", "staged");
    fs::remove(daily);
    WoWClient client(flavor, backups, platform::os_name());
    ASSERT_TRUE(client.backup_wtf(std::chrono::system_clock::now()));
    fs::path archive;
    for (const auto& entry : fs::directory_iterator(backups)) {
        archive = entry.path();
    }
    // Restored into a flavor without settings, the backup brings back the settings alone.
    fs::remove_all(flavor / "WTF");
    client.restore_wtf(archive, "", std::chrono::system_clock::now());
    Tree expected = tree_of(day_two);
    expected.insert({{"Interface", "<folder>"}, {"Interface/AddOns", "<folder>"}});
    EXPECT_EQ(folder_tree(flavor), expected);
}

// A start leaves alone the staging folders of a swap that runs: in another thread of this process
// (a restore in the window's worker), or in another process.
TEST_F(SwapFolders, TheRecoveryLeavesTheFoldersOfRunningSwapsAlone) {
    lay_out(day_two);
    const fs::path addons = flavor / "Interface" / "AddOns";
    WoWClient client(flavor, backups, platform::os_name());
    FolderSwap running(addons, rename_folder, "the previous copy of the addon");
    write_file(running.incoming() / "Tavro" / "Tavro.toc", "## Version: 2.0");
#if !defined(_WIN32)
    // Process 1 runs as long as the system does.
    write_file(flavor / ".quelm-staging-1-7/new/WTF/Config.wtf", "staged");
#endif
    const Tree before = folder_tree(flavor);
    client.recover_swaps();
    EXPECT_EQ(folder_tree(flavor), before);
}

}  // namespace
