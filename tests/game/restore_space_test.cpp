// A restore onto a disk that cannot hold it: refused before it writes anything. The settings
// folder lies on a small tmpfs mounted in a mount namespace of a child process of its own, so
// the disk the test runs on and every other test see nothing of it.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "game/backup_archives.h"
#include "game/restore_failure.h"
#include "game/wow_client.h"
#include "support/folder_tree.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// Writes one of the files that map the user and group ids into a user namespace.
void write_id_map(const char* file, const std::string& text) {
    std::ofstream(file) << text;
}

// Makes `mount_point` a tmpfs of `size_kib` KiB that this process alone sees, in a mount namespace
// of its own. False when the system allows no such mount here.
bool mount_small_disk(const fs::path& mount_point, int size_kib) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // As root a mount namespace alone will do; otherwise a user namespace makes the process root
    // in there.
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return false;
        }
        write_id_map("/proc/self/setgroups", "deny");
        write_id_map("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_id_map("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    const std::string options = "size=" + std::to_string(size_kib) + "k";
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Whether a child process can mount a small disk: one that starts no thread, so a plain fork.
bool small_disks_can_be_mounted() {
    TempDir temp;
    const fs::path point = temp.make_folder("probe");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(mount_small_disk(point, 64) ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Bytes that deflate cannot shrink, so that the archive stays small beside what it unpacks to.
std::string random_bytes(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

struct SpaceCase {
    std::string label;
    std::size_t archived;  // the size of the file the backup holds
    bool refused;
};

void PrintTo(const SpaceCase& c, std::ostream* out) {
    *out << c.label;
}

// A backup of a file of `archived` bytes restored onto a flavor that lies on a disk of 1 MiB.
// Returns 1 when the restore was refused as the disk is full and left everything as it was, 0
// when it restored the backup whole, and another number for anything else (said on stderr).
int restore_on_small_disk(std::size_t archived) {
    TempDir temp;
    const Clock::time_point day1 = Clock::from_time_t(1741176000);  // 5 March 2025
    const Clock::time_point day2 = day1 + std::chrono::hours(24);

    // The backup, made on the test's own disk from another copy of the flavor.
    const fs::path backups = temp.make_folder("Backups");
    const fs::path made = temp.make_folder("made/_retail_/Interface/AddOns").parent_path();
    write_file(made.parent_path() / "WTF/Account/ACC1/SavedVariables/Tavro.lua",
               random_bytes(archived));
    WoWClient maker(made.parent_path(), backups, "Linux");
    const fs::path archive = backups / backup_archive_name(maker.client_flavor, day1);
    if (!maker.backup_wtf(day1) || !fs::exists(archive)) {
        std::fprintf(stderr, "no backup was made\n");
        return 5;
    }

    const fs::path small = temp.make_folder("small");
    if (!mount_small_disk(small, 1024)) {
        std::fprintf(stderr, "no small disk\n");
        return 6;
    }
    const fs::path flavor = small / "_retail_";
    fs::create_directories(flavor / "Interface/AddOns");
    write_file(flavor / "WTF/Config.wtf", "SET a 1\n");
    const auto before = folder_tree(flavor);
    const auto archives = [&] {
        return std::distance(fs::directory_iterator(backups), fs::directory_iterator());
    };
    int result = 0;
    WoWClient client(flavor, backups, "Linux");
    try {
        client.restore_wtf(archive, "", day2);
        const auto after = folder_tree(flavor / "WTF");
        // The backup replaced the folder, and what it replaced was kept.
        result = after.count("Account/ACC1/SavedVariables/Tavro.lua") == 1 &&
                         after.count("Config.wtf") == 0 && archives() == 2
                     ? 0
                     : 4;
    } catch (const RestoreFailure& failure) {
        const std::string reason = failure.what();
        std::fprintf(stderr, "refused: %s\n", reason.c_str());
        result = reason.starts_with("The disk is full") && folder_tree(flavor) == before &&
                         archives() == 1
                     ? 1
                     : 3;
    }
    ::umount2(small.c_str(), MNT_DETACH);
    return result;
}

class RestoreSpace : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(RestoreSpace, RefusesBeforeWritingWhenTheDiskCannotHoldTheBackup) {
    if (!small_disks_can_be_mounted()) {
        GTEST_SKIP() << "no tmpfs can be mounted in a namespace of this system";
    }
    // The restore runs in a new process of this test program (its worker threads do not
    // survive a fork), which alone sees the small disk.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SpaceCase& c = GetParam();
    EXPECT_EXIT(std::exit(restore_on_small_disk(c.archived)),
                ::testing::ExitedWithCode(c.refused ? 1 : 0),
                c.refused ? "refused: The disk is full" : "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, RestoreSpace,
                         ::testing::Values(SpaceCase{"fits", 256 * 1024, false},
                                           SpaceCase{"too_big", 3 * 1024 * 1024, true}),
                         [](const auto& info) { return info.param.label; });

}  // namespace
