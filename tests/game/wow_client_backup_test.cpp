/*
 * Tests WoWClient's daily backup of a flavor's WTF folder into a dated zip in a backups folder.
 * Every archive is read back with libzip, Python's zipfile and unzip, and checked against Python's
 * os.walk of the same tree. BackupTest gives each test a fresh installation, a backups folder and
 * a fixed clock of noon on 5 March 2025, so today's retail archive is retail_050325.zip. It drains
 * the process-wide queue on both ends, so each test sees only its own messages. BackupLogTest adds
 * a log file. NextDayBackupTest builds a day-one tree with one common file time, changes it, and
 * compares the next day's archive with a full backup of the same tree.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <thread>

#include "archive/zip_time.h"
#include "base/app_queue.h"
#include "base/log.h"
#include "game/wow_client.h"
#include "platform/platform.h"
#include "support/child_process.h"
#include "support/folder_tree.h"
#include "support/log_lines.h"
#include "support/sample_text.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_inspection.h"

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// Zip compression method number of deflate; every entry of the program's archives is expected to
// use it.
constexpr int deflated = 8;
// The two texts a backup posts to the queue, in this order, when it starts and when it ends well.
const std::string in_progress = "Backup in progress...";
const std::string finished = "The backup finished successfully!";

// Builds a time point from local calendar fields through mktime, so archive names follow the local
// day. For example, local(2025, 3, 5, 12) names the archive retail_050325: day, month and year,
// two digits each.
Clock::time_point local(int year, int month, int day, int hour) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    // -1 lets mktime choose daylight saving itself, so the hour is not shifted by one in summer.
    fields.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&fields));
}

// The texts posted to the process-wide queue since the last call.
std::vector<std::string> drain_queue() {
    std::vector<std::string> texts;
    // Takes messages until the queue is empty; each one must be a plain "message", not some other
    // category.
    while (auto message = app_queue().try_take()) {
        EXPECT_EQ(message->category, "message");
        texts.push_back(message->payload_text());
    }
    return texts;
}

// What Python's os.walk (top down, following links) yields for `wtf`, files whose names begin
// with "." left out, as entry names: the path without its leading "/".
std::vector<std::string> python_walk_names(const fs::path& wtf) {
    // os.fsencode keeps names as bytes, so non-ASCII names come out exactly as on disk. Only file
    // names are filtered on the dot, so dot-folders are still walked. lstrip(b"/") turns the
    // absolute path into the archive's entry name.
    static constexpr const char* script = R"(
import os, sys
for root, dirs, files in os.walk(os.fsencode(sys.argv[1]), followlinks=True):
    for name in files:
        if not name.startswith(b"."):
            sys.stdout.buffer.write(os.path.join(root, name).lstrip(b"/") + b"\n")
)";
    // Each line is awaited at most 30 seconds. The loop ends when output ends, and the walk must
    // then exit with 0.
    ChildProcess walk({python_program(), "-c", script, wtf.string()},
                      ChildProcess::Output::capture);
    std::vector<std::string> names;
    while (const auto line = walk.read_line(std::chrono::seconds(30))) {
        names.push_back(*line);
    }
    EXPECT_EQ(walk.wait(), 0);
    return names;
}

std::vector<std::string> names_of(const std::vector<ZipEntryReport>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

// The entry name of a file below the test's installation: its path without the leading "/".
std::string entry_of(const fs::path& file) {
    // Holds only for absolute POSIX paths. For example, "/tmp/x/WTF/a.txt" becomes
    // "tmp/x/WTF/a.txt", the name the backup stores.
    return file.string().substr(1);
}

class BackupTest : public ::testing::Test {
  protected:
    // Messages left in the queue by an earlier test would otherwise be counted by this one.
    void SetUp() override { drain_queue(); }
    void TearDown() override { drain_queue(); }

    // The flavor folder gets Interface/AddOns before the client is built on it. The OS name is
    // fixed to "Linux" whatever the host.
    WoWClient make_client(const std::string& folder) {
        temp.make_folder(install / folder / "Interface" / "AddOns");
        return WoWClient(install / folder, backups, "Linux");
    }

    fs::path wtf(const std::string& folder) const { return install / folder / "WTF"; }

    // Creates empty archives in this order, each with a later status-change time than the one
    // before (the file system's clock ticks in milliseconds).
    void create_in_order(const std::vector<std::string>& names) const {
        // Retention orders archives by creation time, so each file must get a time strictly later
        // than the previous one. If the clock has not moved, the loop sleeps 5 ms and adds
        // owner_read. The permission change touches the status-change time without changing the
        // content, then the time is read again.
        for (const auto& name : names) {
            const auto file = temp.write_file(backups / name, "old");
            const auto previous = last_created;
            for (;;) {
                last_created = *platform::creation_time(file);
                if (last_created > previous) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                fs::permissions(file, fs::perms::owner_read, fs::perm_options::add);
            }
        }
    }

    // Sorted, so comparisons do not depend on the directory's listing order.
    std::vector<std::string> backup_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(backups)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir temp;
    fs::path install = temp.make_folder("World of Warcraft");
    fs::path backups = temp.make_folder("Backups");
    Clock::time_point now = local(2025, 3, 5, 12);
    // Mutable because create_in_order is const. It carries over between calls, so a later call's
    // files are always newer than an earlier call's.
    mutable Clock::time_point last_created{};
};

// Files in os.walk order, with dot files left out, a dot-folder walked, and links to a folder and
// to a file followed.
TEST_F(BackupTest, ArchivesTheTreeInWalkOrderWithDotFilesLeftOutAndLinksFollowed) {
    auto client = make_client("_retail_");
    const auto root = wtf("_retail_");
    const auto account = root / "Account" / "ACCOUNT1";
    temp.write_file(root / "Config.wtf", "SET locale \"enUS\"\n");
    temp.write_file(root / ".hidden", "left out");
    temp.write_file(account / "SavedVariables" / "Tavro.lua", saved_variables_text(200000, 1));
    temp.write_file(account / "SavedVariables" / ".Tavro.lua.swp", "left out");
    temp.write_file(account / "SavedVariables" / "Quelm.lua.bak", "x = 2\n");
    temp.write_file(account / "Ærøy" / "Çhâr" / "AddOns.txt", "Tavro: enabled\n");
    temp.write_file(account / "bindings-cache.wtf", "bind A\n");
    temp.write_file(root / "Account" / ".cache" / "kept.txt", "a dot-folder is walked\n");
    temp.write_file(root / "Account" / ".cache" / ".deeper", "left out");
    // A link to a folder outside WTF, and a link to a file.
    temp.write_file(temp.path() / "shared" / "a.lua", "shared = true\n");
    temp.write_file(temp.path() / "shared" / ".b", "left out");
    fs::create_directory_symlink(temp.path() / "shared", account / "Shared");
    const auto target = temp.write_file(temp.path() / "outside" / "macros.txt", "/cast Fireball\n");
    // A mode other than the default, so the entry's attributes can be seen to come from the link's
    // target.
    fs::permissions(target, fs::perms(0640));
    fs::create_symlink(target, root / "macros-cache.txt");

    client.backup_thread(now);
    // A backup that ends well posts exactly the start and the end message.
    EXPECT_EQ(drain_queue(), (std::vector<std::string>{in_progress, finished}));

    const auto archive = backups / "retail_050325.zip";
    const auto expected = python_walk_names(root);
    // Config.wtf, Tavro.lua, Quelm.lua.bak, AddOns.txt, bindings-cache.wtf, .cache/kept.txt,
    // Shared/a.lua and macros-cache.txt: the two swap and dot files are left out.
    ASSERT_EQ(expected.size(), 8u);
    ASSERT_EQ(test_zip_with_unzip(archive), 0);
    const auto python = read_zip_with_python(archive);
    // Both readers must report the same names, in the order of Python's walk.
    for (const auto& [reader, entries] :
         {std::pair{"libzip", read_zip_with_libzip(archive)}, std::pair{"python", python}}) {
        SCOPED_TRACE(reader);
        ASSERT_EQ(names_of(entries), expected);
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.method, deflated) << entry.name;
            // The only "/." allowed in any name is that of the walked dot-folder. For that entry
            // both finds give the same position; for every other entry both give npos.
            EXPECT_EQ(entry.name.find("/."), entry.name.find("/.cache/kept.txt")) << entry.name;
            const auto on_disk = fs::path("/" + entry.name);
            EXPECT_EQ(entry.content, file_content(on_disk)) << entry.name;
            // The high 16 bits of the external attributes hold the Unix mode: the regular-file
            // type bits with the permissions of the file, or of a link's target.
            EXPECT_EQ(entry.external_attributes >> 16,
                      S_IFREG | static_cast<unsigned>(fs::status(on_disk).permissions()));
            // Where the report gives the zlib level-9 size of the content, the archive's deflated
            // data must be no larger.
            if (entry.zlib_level9_size) {
                EXPECT_LE(entry.compressed_size, *entry.zlib_level9_size) << entry.name;
            }
        }
        // Each file reached through a link is stored once, not once per visit.
        const auto names = names_of(entries);
        EXPECT_EQ(std::count(names.begin(), names.end(), entry_of(account / "Shared" / "a.lua")),
                  1);
        EXPECT_EQ(std::count(names.begin(), names.end(), entry_of(root / "macros-cache.txt")), 1);
    }
    for (const auto& entry : python) {
        if (entry.name.ends_with("AddOns.txt")) {
            // Only Python's report is checked here; bit 0x800 of the general-purpose flags marks
            // the name as UTF-8.
            EXPECT_EQ(*entry.flag_bits & 0x800, 0x800) << "a non-ASCII name is flagged UTF-8";
        }
        // The link is stored as its target: the target's text and its 0640 mode.
        if (entry.name.ends_with("macros-cache.txt")) {
            EXPECT_EQ(entry.content, "/cast Fireball\n");
            EXPECT_EQ(entry.external_attributes >> 16, S_IFREG | 0640u);
        }
    }
}

// A link back up ends the walk there; a folder that links lead to from elsewhere is archived
// under every path that reaches it, its real one included.
TEST_F(BackupTest, LinkLoopsEndAndSharedFoldersAreArchivedUnderEveryPath) {
    // A link back up to a folder already on the walk's path ends the walk there. A folder reached
    // by two other links is stored under each of them and under its own path.
    auto client = make_client("_retail_");
    const auto root = wtf("_retail_");
    const auto account = root / "Account";
    temp.write_file(root / "a.txt", "a");
    temp.write_file(account / "b.txt", "b");
    temp.write_file(account / "A" / "c.txt", "c");
    temp.write_file(account / "A" / "SavedVariables" / "Tavro.lua", "tavro = 1");
    temp.make_folder(account / "B");
    fs::create_directory_symlink("../A/SavedVariables", account / "B" / "SavedVariables");
    fs::create_directory_symlink("../A/SavedVariables", account / "B" / "Again");
    // "loop", "up", "up2" and "self" lead to WTF or Account, which are ancestors of the link.
    // Nothing below them appears in the expected list.
    fs::create_directory_symlink(root, account / "loop");
    fs::create_directory_symlink("..", account / "A" / "up");
    fs::create_directory_symlink("../..", account / "A" / "SavedVariables" / "up2");
    fs::create_directory_symlink(".", root / "self");

    ASSERT_TRUE(client.backup_wtf(now));
    auto names = names_of(read_zip_with_libzip(backups / "retail_050325.zip"));
    // Sorted, since this test checks only which names there are.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{entry_of(account / "A" / "SavedVariables" / "Tavro.lua"),
                                        entry_of(account / "A" / "c.txt"),
                                        entry_of(account / "B" / "Again" / "Tavro.lua"),
                                        entry_of(account / "B" / "SavedVariables" / "Tavro.lua"),
                                        entry_of(account / "b.txt"), entry_of(root / "a.txt")}));
}

// Without a WTF folder the archive is still written, empty but readable by both readers, and it is
// the only file.
TEST_F(BackupTest, MissingWtfGivesAnEmptyArchive) {
    auto client = make_client("_retail_");
    client.backup_thread(now);
    EXPECT_EQ(drain_queue(), (std::vector<std::string>{in_progress, finished}));
    const auto archive = backups / "retail_050325.zip";
    EXPECT_TRUE(read_zip_with_libzip(archive).empty());
    EXPECT_TRUE(read_zip_with_python(archive).empty());
    EXPECT_EQ(backup_names(), std::vector<std::string>{"retail_050325.zip"});
}

// Seven older archives plus today's make eight, so the one created first, retail_010125, goes and
// seven stay.
TEST_F(BackupTest, SecondStartTheSameDayWritesNothingButKeepsTheLimit) {
    auto client = make_client("_retail_");
    temp.write_file(wtf("_retail_") / "Config.wtf", "SET a 1\n");
    create_in_order({"retail_010125.zip", "retail_020125.zip", "retail_030125.zip",
                     "retail_040125.zip", "retail_050125.zip", "retail_060125.zip",
                     "retail_070125.zip"});

    client.backup_thread(now);
    EXPECT_EQ(drain_queue(), (std::vector<std::string>{in_progress, finished}));
    EXPECT_EQ(backup_names(), (std::vector<std::string>{"retail_020125.zip", "retail_030125.zip",
                                                        "retail_040125.zip", "retail_050125.zip",
                                                        "retail_050325.zip", "retail_060125.zip",
                                                        "retail_070125.zip"}));

    // One more copied in by hand: eight again.
    create_in_order({"retail_311224.zip"});
    const auto today = backups / "retail_050325.zip";
    const auto before = fs::last_write_time(today);
    temp.write_file(wtf("_retail_") / "Config.wtf", "SET a 2\n");

    // 12 + 11 hours is still 5 March. Today's archive exists, so nothing is written and nothing is
    // posted, but the limit of seven is kept again.
    client.backup_thread(now + std::chrono::hours(11));
    EXPECT_TRUE(drain_queue().empty());
    // Same write time and the old Config.wtf text: the archive was left untouched, not written
    // again.
    EXPECT_EQ(fs::last_write_time(today), before);
    EXPECT_EQ(read_zip_with_libzip(today).at(0).content, "SET a 1\n");
    EXPECT_EQ(backup_names(), (std::vector<std::string>{"retail_030125.zip", "retail_040125.zip",
                                                        "retail_050125.zip", "retail_050325.zip",
                                                        "retail_060125.zip", "retail_070125.zip",
                                                        "retail_311224.zip"}));
}

// Only names of the exact form classic_DDMMYY.zip count for classic. Other flavors' archives and
// names with an extra or missing digit, a letter, an added suffix or a prefix never count.
TEST_F(BackupTest, RetentionCountsOnlyTheFlavorsOwnArchives) {
    auto classic = make_client("_classic_");
    auto classic_era = make_client("_classic_era_");
    // Created first, so the oldest of all: none of them may go for classic.
    const std::vector<std::string> others = {
        "classic_era_010125.zip", "classic_era_020125.zip", "classic_era_030125.zip",
        "classic_0101251.zip",    "classic_01012.zip",      "classic_01012a.zip",
        "classic_010125.zip.bak", "classic_010125.zip.tmp", "xclassic_010125.zip"};
    // Created first, so these are the oldest. Had any counted for classic, it would have gone
    // before classic's own.
    create_in_order(others);
    std::vector<std::string> own;
    for (int day = 10; day < 20; ++day) {
        own.push_back("classic_" + std::to_string(day) + "0125.zip");
    }
    create_in_order(own);

    classic.backup_cleanup();
    auto expected = others;
    // As the test expects, the cleanup removes one archive here: of ten own archives, the earliest
    // created (classic_100125) goes.
    expected.insert(expected.end(), own.begin() + 1, own.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(backup_names(), expected) << "ten: the earliest goes, nine are left";

    // classic_era has only three archives of its own, below the limit. The classic_ names and
    // classic's nine do not count for it.
    classic_era.backup_cleanup();
    EXPECT_EQ(backup_names(), expected) << "three of classic_era: none goes";
}

TEST_F(BackupTest, TwoFlavorsBackUpAtOnce) {
    // Each client's WTF holds four files of 150,000 bytes below a subfolder named like its flavor
    // folder.
    std::vector<WoWClient> clients = {make_client("_retail_"), make_client("_classic_")};
    for (const auto& folder : {"_retail_", "_classic_"}) {
        for (int i = 0; i < 4; ++i) {
            temp.write_file(wtf(folder) / folder / (std::to_string(i) + ".lua"),
                            saved_variables_text(150000, static_cast<unsigned>(i)));
        }
    }
    std::vector<std::thread> threads;
    for (auto& client : clients) {
        // Each thread takes its client by reference. The vector is not changed while the threads
        // run, so the references stay valid.
        threads.emplace_back([&client, this] { client.backup_thread(now); });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    const auto messages = drain_queue();
    // Each of the two backups posts both messages; their order across the two threads is not
    // fixed.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), in_progress), 2);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), finished), 2);
    EXPECT_EQ(backup_names(),
              (std::vector<std::string>{"classic_050325.zip", "retail_050325.zip"}));
    for (const auto& [flavor, folder] :
         {std::pair{"retail", "_retail_"}, std::pair{"classic", "_classic_"}}) {
        // Each archive holds exactly its own flavor's tree, in its own walk order.
        const auto entries = read_zip_with_python(backups / (std::string(flavor) + "_050325.zip"));
        EXPECT_EQ(names_of(entries), python_walk_names(wtf(folder))) << flavor;
    }
}

// Six files of 3,000,000 bytes each make the write last long enough to be caught in progress.
TEST_F(BackupTest, KilledBackupLeavesNoArchiveOfToday) {
    auto client = make_client("_retail_");
    for (int i = 0; i < 6; ++i) {
        temp.write_file(wtf("_retail_") / (std::to_string(i) + ".lua"),
                        saved_variables_text(3000000, static_cast<unsigned>(i)));
    }
    // The backup runs in a forked child so it can be killed with SIGKILL. _exit skips the parent's
    // exit handlers and test teardown, which the child inherited.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            client.backup_wtf(now);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    // Killed as soon as the archive is being written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The parent polls every millisecond, for up to 60 seconds, for a file
    // "retail_050325.zip.part-…": the archive being written under a temporary name.
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : fs::directory_iterator(backups)) {
            // Once seen, writing stays true for the rest of the listing.
            writing =
                writing || entry.path().filename().string().starts_with("retail_050325.zip.part-");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(writing);
    // Had the child ended first, the status would be an exit and not a signal, and the test would
    // prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the backup ended before it could be killed";

    // Only the partial file is left: a killed backup never leaves a whole-looking archive of
    // today.
    EXPECT_FALSE(fs::exists(backups / "retail_050325.zip"));
    EXPECT_FALSE(backup_names().empty()) << "the partial file is left";

    // The next start writes today's archive and clears what the killed one left.
    drain_queue();
    // The next backup writes today's archive with all six files, and the partial file is gone.
    ASSERT_TRUE(client.backup_wtf(now));
    EXPECT_EQ(backup_names(), std::vector<std::string>{"retail_050325.zip"});
    EXPECT_EQ(read_zip_with_libzip(backups / "retail_050325.zip").size(), 6u);
}

class BackupLogTest : public BackupTest {
  protected:
    // The log is opened after the base SetUp and shut before the base TearDown, in reverse order.
    void SetUp() override {
        BackupTest::SetUp();
        qlog::init(log_file);
    }
    void TearDown() override {
        qlog::shutdown();
        BackupTest::TearDown();
    }
    // The lines written to the log file so far.
    std::vector<std::string> lines() const { return log_lines(log_file); }

    fs::path log_file = temp.path() / "log.txt";
};

// A regular file where the backups folder should be makes the backup fail.
TEST_F(BackupLogTest, FailureIsLoggedAndLeavesNoArchive) {
    auto client = make_client("_retail_");
    temp.write_file(wtf("_retail_") / "Config.wtf", "SET a 1\n");
    fs::remove(backups);
    temp.write_file(backups, "a file where the folder should be");

    client.backup_thread(now);
    // Only the start message is posted. A failure posts no end message and leaves one "[ERROR]"
    // line naming the flavor and an ArchiveError.
    EXPECT_EQ(drain_queue(), std::vector<std::string>{in_progress});
    const auto log = lines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("[ERROR] Backup of retail failed: ArchiveError: ")) << log[0];
    // The file standing in the folder's place is left as it was.
    EXPECT_EQ(file_content(backups), "a file where the folder should be");
}

// A link whose target is missing cannot be read through. It is left out with one warning naming
// it, and the backup still ends well.
TEST_F(BackupLogTest, UnreadableFileIsSkippedWithAWarning) {
    auto client = make_client("_retail_");
    const auto root = wtf("_retail_");
    temp.write_file(root / "Config.wtf", "SET a 1\n");
    fs::create_symlink(root / "missing.lua", root / "dangling.lua");

    client.backup_thread(now);
    EXPECT_EQ(drain_queue(), (std::vector<std::string>{in_progress, finished}));
    const auto log = lines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(
        log[0].starts_with("[WARNING] Backup skipped " + (root / "dangling.lua").string() + ": "))
        << log[0];
    EXPECT_EQ(names_of(read_zip_with_libzip(backups / "retail_050325.zip")),
              std::vector<std::string>{entry_of(root / "Config.wtf")});
}

}  // namespace

// The game saves a file by writing a new copy and renaming it over the old one, or by writing it
// again in place. Either may happen while the backup reads the file in parts.
class Saver {
  public:
    // versions are cycled by round. in_place picks a write over the file's own bytes instead of a
    // new file renamed over it.
    struct SavedFile {
        fs::path path;
        std::vector<std::string> versions;
        bool in_place = false;
    };

    // The saving thread starts at once. The destructor stops it, so the thread never outlives the
    // object.
    explicit Saver(std::vector<SavedFile> files) : files_(std::move(files)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Saver() { stop(); }

    // Returns how many times a file was saved.
    int stop() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return saves_;
    }

  private:
    void run() {
        // Rounds start at 1, so with two versions the first save writes versions[1]. That differs
        // from versions[0], which the test put on disk first; later rounds alternate 0, 1, 0.
        for (std::size_t round = 1; !stopping_; ++round) {
            for (const auto& file : files_) {
                const auto& version = file.versions[round % file.versions.size()];
                if (file.in_place) {
                    // No O_TRUNC and a write at offset 0. With versions of one size the file never
                    // changes size, so a reader may meet a mix of two versions.
                    const int out = ::open(file.path.c_str(), O_WRONLY);
                    // A failed ASSERT returns from run and ends the saving; it does not stop the
                    // test.
                    ASSERT_GE(out, 0);
                    ASSERT_EQ(::pwrite(out, version.data(), version.size(), 0),
                              static_cast<ssize_t>(version.size()));
                    ::close(out);
                } else {
                    // A whole new file renamed over the old one: a reader that opened the old file
                    // keeps reading the old one.
                    auto next = file.path;
                    next += ".new";
                    std::ofstream(next, std::ios::binary) << version;
                    fs::rename(next, file.path);
                }
                ++saves_;
            }
            // The 20 ms pause between rounds keeps the saves spread over the whole backup.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::vector<SavedFile> files_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> saves_{0};
    std::thread thread_;
};

// Each file must be stored as exactly one of its versions, or left out with a warning.
TEST_F(BackupLogTest, FileSavedDuringTheBackupIsStoredAsOneWholeVersionOrSkipped) {
    auto client = make_client("_retail_");
    const auto saved = wtf("_retail_") / "Account" / "ACCOUNT1" / "SavedVariables";
    // Files of several parts; the versions of a file saved in place have one size, so that
    // every moment of the file is one version or a mix of them.
    std::vector<Saver::SavedFile> files;
    // 4 MiB, the part size the backup deflates at a time. A size of part + 300000 makes each file
    // two parts.
    const std::size_t part = std::size_t{4} << 20;
    for (unsigned i = 0; i < 3; ++i) {
        Saver::SavedFile file;
        file.path = saved / ("Addon" + std::to_string(i) + ".lua");
        // Only Addon1 is saved in place.
        file.in_place = i % 2 == 1;
        for (unsigned v = 0; v < 2; ++v) {
            // Addon0 and Addon2 get versions of 4,494,304 and 4,495,304 bytes. Addon1's two
            // versions are both 4,494,304 bytes.
            const std::size_t size = part + 300000 + (file.in_place ? 0 : v * 1000);
            // Cut to exactly size, so versions of one file differ in content but not in length.
            file.versions.push_back(saved_variables_text(size, 100 * i + v).substr(0, size));
        }
        temp.write_file(file.path, file.versions[0]);
        files.push_back(std::move(file));
    }
    temp.write_file(saved / "Steady.lua", "steady = true\n");

    Saver saver(files);
    // Gives the saver time to start before the backup begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    client.backup_thread(now);
    // More than 20 saves shows the saver was still running while the backup read the files.
    EXPECT_GT(saver.stop(), 20) << "the saver must run all through the backup";

    const auto messages = drain_queue();
    EXPECT_EQ(messages, (std::vector<std::string>{in_progress, finished}));
    const auto entries = read_zip_with_python(backups / "retail_050325.zip");
    std::map<std::string, std::string> stored;
    for (const auto& entry : entries) {
        stored[entry.name] = entry.content;
    }
    EXPECT_EQ(stored[entry_of(saved / "Steady.lua")], "steady = true\n");
    const auto log = lines();
    // A file left out must be named in a "changed while it was read" warning. A stored file must
    // match one version byte for byte.
    for (const auto& file : files) {
        SCOPED_TRACE(file.path.filename().string());
        const auto found = stored.find(entry_of(file.path));
        if (found == stored.end()) {
            const auto warning =
                "[WARNING] Backup skipped " + file.path.string() + ": changed while it was read";
            EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
                return line.starts_with(warning);
            })) << "a file left out is named in a warning";
            continue;
        }
        EXPECT_TRUE(std::find(file.versions.begin(), file.versions.end(), found->second) !=
                    file.versions.end())
            << "stored " << found->second.size() << " bytes that are neither version";
    }
}

// A save that set the file's time, wrote half of it and paused, in another process, when the
// backup began: the backup stores the file whole, never half of each version.
TEST_F(BackupLogTest, SavePausedHalfwayIsNeverStoredMixed) {
    // Opens the file without truncating it, writes the first half as 'n', reports "half", sleeps,
    // then writes the rest and reports "whole".
    static constexpr const char* saver = R"(
import os, sys, time
size = int(sys.argv[2])
out = os.open(sys.argv[1], os.O_WRONLY)
os.write(out, b"n" * (size // 2))
print("half", flush=True)
time.sleep(float(sys.argv[3]))
os.write(out, b"n" * (size - size // 2))
os.close(out)
print("whole", flush=True)
)";
    auto client = make_client("_retail_");
    // A 1 MiB file of 'o': any 'o' in the stored copy shows old bytes mixed in.
    const std::size_t size = std::size_t{1} << 20;
    const auto file = temp.write_file(wtf("_retail_") / "Account" / "SavedVariables" / "Paused.lua",
                                      std::string(size, 'o'));
    // Set back an hour, so the save's writes move the file's time away from its earlier value.
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));

    ChildProcess save({python_program(), "-c", saver, file.string(), std::to_string(size), "1.5"},
                      ChildProcess::Output::capture);
    // The backup starts only after the first half is on disk.
    ASSERT_EQ(save.read_line(std::chrono::seconds(30)), "half");
    client.backup_thread(now);
    ASSERT_EQ(save.read_line(std::chrono::seconds(30)), "whole");
    EXPECT_EQ(save.wait(), 0);

    const auto entries = read_zip_with_python(backups / "retail_050325.zip");
    ASSERT_EQ(entries.size(), 1u);
    // As the test expects, the stored copy is the new version whole: all 'n', full length, and no
    // log line at all.
    EXPECT_EQ(entries[0].content.find('o'), std::string::npos)
        << "stored " << std::count(entries[0].content.begin(), entries[0].content.end(), 'o')
        << " bytes of the old version with the new";
    EXPECT_EQ(entries[0].content.size(), size);
    EXPECT_TRUE(lines().empty());
}

// Sets a file's modification time from a time_t, through system_clock into file_clock.
void set_mtime(const fs::path& file, std::time_t time) {
    fs::last_write_time(file, std::chrono::file_clock::from_sys(Clock::from_time_t(time)));
}

// Reads a file's modification time back as a time_t, truncated to whole seconds.
std::time_t mtime_of(const fs::path& file) {
    return Clock::to_time_t(std::chrono::file_clock::to_sys(fs::last_write_time(file)));
}

// Runs a Python script with its arguments; the test fails when it does not end well.
void run_python(const char* script, const std::vector<std::string>& arguments) {
    // All output is read and dropped, each line awaited at most 60 seconds, so the script never
    // blocks on a full pipe. It must then exit with 0.
    std::vector<std::string> command = {python_program(), "-c", script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess python(command, ChildProcess::Output::capture);
    while (python.read_line(std::chrono::seconds(60))) {
    }
    ASSERT_EQ(python.wait(), 0);
}

// An archive of the tree as another tool writes one: Python's zipfile at level 1.
void write_archive_with_python(const fs::path& wtf, const fs::path& archive) {
    // Follows links and leaves out dot files like the program, and strips the leading "/", so its
    // entry names match the program's. Level 1 deflates to other sizes than the program, so a
    // matching compressed size shows an entry was taken over.
    static constexpr const char* script = R"(
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as out:
    for root, dirs, files in os.walk(sys.argv[1], followlinks=True):
        for name in files:
            if not name.startswith("."):
                path = os.path.join(root, name)
                out.write(path, path.lstrip("/"))
)";
    run_python(script, {wtf.string(), archive.string()});
}

// Flips a byte in the middle of the deflated data of the entry `name`.
void corrupt_entry(const fs::path& archive, const std::string& name) {
    // The local header's name and extra-field lengths are two little-endian 16-bit values at
    // offset 26. The data begins 30 bytes in, after the name and the extra field. One byte halfway
    // into the deflated data is changed by XOR.
    static constexpr const char* script = R"(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    info = z.getinfo(sys.argv[2])
with open(sys.argv[1], "r+b") as f:
    f.seek(info.header_offset + 26)
    n, e = struct.unpack("<HH", f.read(4))
    at = info.header_offset + 30 + n + e + info.compress_size // 2
    f.seek(at)
    b = f.read(1)
    f.seek(at)
    f.write(bytes([b[0] ^ 0x55]))
)";
    run_python(script, {archive.string(), name});
}

// The archives of the next day: the day-one tree changed in every way that matters to a backup
// that takes unchanged files over from the day before.
class NextDayBackupTest : public BackupLogTest {
  public:
    // big_size is the size of Big.lua, 300000 bytes by default.
    explicit NextDayBackupTest(std::size_t big_file_size = 300000) : big_size(big_file_size) {}

  protected:
    // Every regular file gets day_one_time, so size and time alone match the day-one archive.
    void SetUp() override {
        BackupLogTest::SetUp();
        const auto saved = root / "Account" / "ACCOUNT1" / "SavedVariables";
        big = temp.write_file(saved / "Big.lua", saved_variables_text(big_size, 1));
        kept = temp.write_file(saved / "Kept.lua", saved_variables_text(200000, 2));
        chmodded = temp.write_file(saved / "Mode.lua", saved_variables_text(3000, 3));
        same_size_and_time = temp.write_file(saved / "Quelm.lua", saved_variables_text(90000, 4));
        set_back = temp.write_file(saved / "Tavro.lua", saved_variables_text(50000, 5));
        removed = temp.write_file(root / "Account" / "removed.txt", "gone tomorrow\n");
        temp.write_file(root / "Config.wtf", "SET a 1\n");
        temp.write_file(root / "Account" / "Folder" / "inside.txt", "a folder today\n");
        temp.write_file(root / "Account" / "File", "a file today\n");
        temp.write_file(root / "Account" / "Case.txt", "letter case\n");
        for (const auto& file : fs::recursive_directory_iterator(root)) {
            if (file.is_regular_file()) {
                set_mtime(file.path(), day_one_time);
            }
        }
    }

    // Changes content with size and time kept, time set back, a file replaced by a folder and
    // the reverse, files added and removed, a name that differs only in letter case, a mode.
    void change_the_tree() {
        // One bit of the middle byte changes and the time is put back: size and time are as on day
        // one, and only the content differs.
        auto changed = file_content(same_size_and_time);
        changed[changed.size() / 2] ^= 1;
        temp.write_file(same_size_and_time, changed);
        set_mtime(same_size_and_time, day_one_time);
        temp.write_file(set_back, saved_variables_text(50000, 6));
        // New content, with a time one day (86400 seconds) earlier than day one.
        set_mtime(set_back, day_one_time - 86400);
        fs::remove(removed);
        temp.write_file(root / "Account" / "added.txt", "new today\n");
        fs::remove_all(root / "Account" / "Folder");
        // Folder turns from a folder into a file, and File from a file into a folder.
        temp.write_file(root / "Account" / "Folder", "a file now\n");
        fs::remove(root / "Account" / "File");
        temp.write_file(root / "Account" / "File" / "inside.txt", "a folder now\n");
        // A name that differs from day one's only in letter case.
        fs::rename(root / "Account" / "Case.txt", root / "Account" / "case.txt");
        // Mode only: the content stays, so the data may be taken over while the attributes must
        // still be today's.
        fs::permissions(chmodded, fs::perms(0600));
        // New paths get day one's time too, so the time alone does not set them apart.
        for (const auto& file :
             {root / "Account" / "Folder", root / "Account" / "File" / "inside.txt",
              root / "Account" / "added.txt"}) {
            set_mtime(file, day_one_time);
        }
    }

    // Today's archive, and a full backup of the same tree beside it.
    std::pair<std::vector<ZipEntryReport>, std::vector<ZipEntryReport>> day_two() {
        // Today is 6 March, so both archives are retail_060325.zip. The full backup goes to its
        // own folder, with no earlier archive to take entries from.
        auto client = make_client("_retail_");
        EXPECT_TRUE(client.backup_wtf(tomorrow));
        const auto full_folder = temp.make_folder("Full");
        WoWClient full(install / "_retail_", full_folder, "Linux");
        EXPECT_TRUE(full.backup_wtf(tomorrow));
        EXPECT_EQ(test_zip_with_unzip(backups / "retail_060325.zip"), 0);
        return {read_zip_with_python(backups / "retail_060325.zip"),
                read_zip_with_python(full_folder / "retail_060325.zip")};
    }

    // Entry by entry the same as the full backup, but for the deflated bytes of the entries
    // `from_earlier` names, which must be those of the earlier archive.
    static void expect_full_backup(const std::vector<ZipEntryReport>& today,
                                   const std::vector<ZipEntryReport>& full,
                                   const std::vector<ZipEntryReport>& earlier,
                                   const std::vector<std::string>& from_earlier) {
        // Same names in the same order, and every field as in the full backup. The compressed size
        // shows where each entry's deflated data came from: the earlier archive for the names in
        // from_earlier, the full backup for the rest.
        ASSERT_EQ(names_of(today), names_of(full));
        for (std::size_t i = 0; i < today.size(); ++i) {
            SCOPED_TRACE(today[i].name);
            EXPECT_EQ(today[i].content, full[i].content);
            EXPECT_EQ(today[i].date_time, full[i].date_time);
            EXPECT_EQ(today[i].external_attributes, full[i].external_attributes);
            EXPECT_EQ(today[i].creator_system, full[i].creator_system);
            EXPECT_EQ(today[i].flag_bits, full[i].flag_bits);
            EXPECT_EQ(today[i].method, full[i].method);
            const bool reused = std::find(from_earlier.begin(), from_earlier.end(),
                                          today[i].name) != from_earlier.end();
            const auto before = std::find_if(earlier.begin(), earlier.end(), [&](const auto& e) {
                return e.name == today[i].name;
            });
            if (reused) {
                ASSERT_NE(before, earlier.end());
                EXPECT_EQ(today[i].compressed_size, before->compressed_size) << "taken over";
            } else {
                EXPECT_EQ(today[i].compressed_size, full[i].compressed_size) << "compressed";
            }
        }
    }

    fs::path root = wtf("_retail_");
    // A file of several parts where the test needs one (the backup deflates 4 MiB at a time).
    std::size_t big_size;
    // 20:15:42 on 4 March, the day before the fixture's now.
    std::time_t day_one_time = local_time(2025, 3, 4, 20, 15, 42);
    // 24 hours after noon on 5 March: noon on 6 March.
    Clock::time_point tomorrow = now + std::chrono::hours(24);
    fs::path big, kept, chmodded, same_size_and_time, set_back, removed;
};

// Day one written by the program itself, with a file of several parts.
class NextDayOwnArchiveTest : public NextDayBackupTest {
  public:
    // 4,195,081 bytes: one 4 MiB part and 777 bytes more.
    NextDayOwnArchiveTest() : NextDayBackupTest((4u << 20) + 777) {}
};

TEST_F(NextDayOwnArchiveTest, NextDayArchiveEqualsAFullBackup) {
    auto client = make_client("_retail_");
    ASSERT_TRUE(client.backup_wtf(now));
    change_the_tree();
    const auto [today, full] = day_two();
    EXPECT_TRUE(lines().empty());
    // With the program's own day-one archive, the result is compared only with a full backup. A
    // wrong take-over would show in content or attributes, including those of the two-part file.
    expect_full_backup(today, full, {}, {});
    // Day one had ten files: the five in SavedVariables, removed.txt, Config.wtf,
    // Folder/inside.txt, File and Case.txt.
    EXPECT_EQ(read_zip_with_python(backups / "retail_050325.zip").size(), 10u)
        << "the earlier archive is left as it was";
}

// Written by another tool at level 1, the earlier archive shows which entries were taken over:
// the unchanged files, and only them.
TEST_F(NextDayBackupTest, UnchangedFilesAreTakenOverFromTheEarlierArchive) {
    const auto earlier_archive = backups / "retail_040325.zip";
    write_archive_with_python(root, earlier_archive);
    const auto before = file_content(earlier_archive);
    change_the_tree();
    const auto [today, full] = day_two();
    EXPECT_TRUE(lines().empty());
    // Only Big, Kept, Mode and Config.wtf are taken over. Same size and time with other content, a
    // time set back, type changes, new files and a case-only rename are all compressed again.
    expect_full_backup(
        today, full, read_zip_with_python(earlier_archive),
        {entry_of(big), entry_of(kept), entry_of(chmodded), entry_of(root / "Config.wtf")});
    // The earlier archive is only read, never changed.
    EXPECT_EQ(file_content(earlier_archive), before);
}

TEST_F(NextDayBackupTest, EntryWithCorruptedDataIsCompressedAfresh) {
    const auto earlier_archive = backups / "retail_040325.zip";
    write_archive_with_python(root, earlier_archive);
    // Read before the damage, so the sizes compared below are those of the intact entries.
    const auto earlier = read_zip_with_python(earlier_archive);
    corrupt_entry(earlier_archive, entry_of(kept));
    // The tree is not changed here, so every file but Kept is taken over. Kept's damaged data is
    // compressed afresh, and no line is logged.
    const auto [today, full] = day_two();
    EXPECT_TRUE(lines().empty());
    expect_full_backup(
        today, full, earlier,
        {entry_of(big), entry_of(same_size_and_time), entry_of(set_back), entry_of(chmodded),
         entry_of(removed), entry_of(root / "Config.wtf"),
         entry_of(root / "Account" / "Folder" / "inside.txt"), entry_of(root / "Account" / "File"),
         entry_of(root / "Account" / "Case.txt")});
}

TEST_F(NextDayBackupTest, EarlierArchiveCutShortGivesAFullBackupWithAWarning) {
    const auto earlier_archive = backups / "retail_040325.zip";
    write_archive_with_python(root, earlier_archive);
    // Cut in half, the archive loses its end and central directory. Every file is then compressed,
    // with one warning naming the archive.
    fs::resize_file(earlier_archive, fs::file_size(earlier_archive) / 2);
    const auto [today, full] = day_two();
    expect_full_backup(today, full, {}, {});
    const auto log = lines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(
        log[0].starts_with("[WARNING] Backup of retail compresses every file: cannot read " +
                           earlier_archive.string() + ": "))
        << log[0];
}

// An earlier archive whose records claim a directory of 255 MiB that is not there (a sparse file
// of a few KB) costs no more than the reader's cap: it is refused, and every file compressed.
TEST_F(NextDayBackupTest, EarlierArchiveClaimingAHugeDirectoryGivesAFullBackupWithAWarning) {
    const auto earlier_archive = backups / "retail_040325.zip";
    // An archive whose zip64 records claim a 255 MiB central directory that the file does not
    // hold.
    write_zip64_directory(earlier_archive, {}, std::uint64_t{255} << 20, std::uint64_t{1} << 40);
    const auto [today, full] = day_two();
    expect_full_backup(today, full, {}, {});
    const auto log = lines();
    ASSERT_EQ(log.size(), 1u);
    // Refused with "damaged central directory"; today's archive is still a whole full backup.
    EXPECT_EQ(log[0], "[WARNING] Backup of retail compresses every file: cannot read " +
                          earlier_archive.string() + ": damaged central directory");
}

namespace {

// What a restore keeps goes after seven days, on the start that finds it older; the daily
// archives neither count it nor take its place, and another flavor's stay.
TEST_F(BackupTest, BeforeRestoreArchivesAreKeptSevenDaysBesideTheDailyOnes) {
    // Six dailies plus today's make seven, so none goes: before-restore archives are not counted.
    auto client = make_client("_retail_");
    temp.write_file(wtf("_retail_") / "Config.wtf", "SET a 1\n");
    for (const auto* name :
         {"retail_050325_before-restore.zip", "retail_260225_before-restore-2.zip",
          "retail_250225_before-restore.zip", "retail_010125_before-restore.zip",
          "retail_050325_before-restore.zip.part-abcd1234",
          "retail_040325_before-restore.zip.part-abcd1234", "classic_010125_before-restore.zip",
          "retail_010125.zip", "retail_020125.zip", "retail_030125.zip", "retail_040125.zip",
          "retail_050125.zip", "retail_060125.zip"}) {
        // Every file holds "kept state", so a name left as it was can be told from one written
        // again.
        temp.write_file(backups / name, "kept state");
    }
    client.backup_thread(now);
    // 260225 is seven days before 5 March and stays; 250225 is eight days old and 010125 older, so
    // both go. The partial file dated today stays while the one dated the day before goes.
    // Classic's stays.
    EXPECT_EQ(
        backup_names(),
        (std::vector<std::string>{
            "classic_010125_before-restore.zip", "retail_010125.zip", "retail_020125.zip",
            "retail_030125.zip", "retail_040125.zip", "retail_050125.zip", "retail_050325.zip",
            "retail_050325_before-restore.zip", "retail_050325_before-restore.zip.part-abcd1234",
            "retail_060125.zip", "retail_260225_before-restore-2.zip"}));
    // The before-restore archive dated today is neither replaced nor written again.
    EXPECT_EQ(file_content(backups / "retail_050325_before-restore.zip"), "kept state");
}

}  // namespace
