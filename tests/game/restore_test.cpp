/*
 * Tests restoring a flavor's WTF settings folder from a zip backup through WoWClient, either whole
 * or for one part (an account, a character folder or a single file). The fixture writes a day-one
 * tree with fixed, stepped modification times, archives it with the daily backup, then changes it
 * into a day-two tree, and keeps both as path-to-content maps. Each test compares folder_tree
 * snapshots with those maps. A restore must bring back content and times, keep the replaced state
 * in a before-restore archive, refuse bad archives and a running game, and leave nothing changed
 * when any step fails.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <thread>

#include "archive/backup_reader.h"
#include "archive/zip_time.h"
#include "game/backup_archives.h"
#include "game/backup_changes.h"
#include "game/backup_list.h"
#include "game/restore_failure.h"
#include "game/wow_client.h"
#include "platform/game_process.h"
#include "platform/platform.h"
#include "support/child_process.h"
#include "support/folder_tree.h"
#include "support/sample_text.h"
#include "support/scoped_current_path.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_inspection.h"

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using Tree = std::map<std::string, std::string>;

namespace {

// An empty part covers every path. Otherwise the path must be the part itself or lie below it, so
// "Account/ACC1" matches "Account/ACC1/Realm/Char/AddOns.txt" but not "Account/ACC10/x", because
// of the added "/".
bool under(const std::string& path, const std::string& part) {
    return part.empty() || path == part || path.starts_with(part + "/");
}

// `now` with the part `part` taken from `then`.
Tree with_part(const Tree& now, const Tree& then, const std::string& part) {
    Tree result;
    // The two loops pick disjoint paths, so no emplace collides. A file added since the backup
    // inside the part drops out, and one removed since then comes back.
    for (const auto& [path, content] : now) {
        if (!under(path, part)) {
            result.emplace(path, content);
        }
    }
    for (const auto& [path, content] : then) {
        if (under(path, part)) {
            result.emplace(path, content);
        }
    }
    return result;
}

// Sorted, so comparisons do not depend on directory iteration order.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The settings of a flavor on day one, archived by the daily backup, then played on day two:
// files changed (one with its size kept), added and removed, in the flavor's top folder, an
// account, and characters.
class RestoreTest : public ::testing::Test {
  protected:
    // Day one holds seven files, which gives the restore counts used below: 7 for everything, 5
    // under ACC1, 2 under Char, and 1 for a single file.
    void SetUp() override {
        write("Config.wtf", "SET a 1\n");
        write("Account/ACC1/SavedVariables/Tavro.lua", saved_variables_text(300000, 1));
        write("Account/ACC1/SavedVariables/Quelm.lua", "quelm = 1\n");
        write("Account/ACC1/Realm/Char/AddOns.txt", "Tavro: enabled\n");
        write("Account/ACC1/Realm/Char/SavedVariables/Tavro.lua", "char = 1\n");
        write("Account/ACC1/Realm/Other/AddOns.txt", "Quelm: enabled\n");
        write("Account/ACC2/bindings-cache.wtf", "bind A\n");
        // ASSERT here ends the test if the day-one archive (retail_050325.zip, named after day1)
        // is not made.
        ASSERT_TRUE(client.backup_wtf(day1));
        backed_up = folder_tree(wtf);
        for (const auto& [path, content] : backed_up) {
            // Entries whose content starts with "<" get no recorded time, and files_of leaves them
            // out in the same way.
            if (!content.starts_with("<")) {
                backed_up_times[path] = modification(path);
            }
        }

        // Config.wtf grows from 8 to 9 bytes, while Tavro.lua is rebuilt at the same requested
        // size with different text.
        write("Config.wtf", "SET a 22\n");
        write("Account/ACC1/SavedVariables/Tavro.lua", saved_variables_text(300000, 2));
        fs::remove(wtf / "Account/ACC1/Realm/Char/AddOns.txt");
        write("Account/ACC1/Realm/Char/new.txt", "new\n");
        write("Account/ACC1/Realm/Other/AddOns.txt", "Quelm: disabled\n");
        // .editor.swp appears neither in change lists nor in the daily backup (seven files in the
        // listing test). A restore of a part holding it still removes it and stores it in the
        // before-restore archive.
        write("Account/ACC1/.editor.swp", "not settings\n");
        // The state that every refused or failed restore must leave untouched.
        current = folder_tree(wtf);
    }

    // Each write gets a modification time 2 s after the previous one, starting from next_time. The
    // first write therefore gets 4 March 10:00:02, and all backed-up times are distinct and known.
    // ASSERT_FALSE only returns from this helper.
    void write(const std::string& path, const std::string& content) {
        write_file(wtf / path, content);
        std::error_code error;
        set_modification_time(wtf / path, next_time += 2, error);
        ASSERT_FALSE(error);
    }

    std::time_t modification(const std::string& path) const {
        std::error_code error;
        return modification_time(wtf / path, error);
    }

    // Reads the archive with libzip, apart from the code under test, and strips the WTF entry
    // prefix, so the result compares directly with files_of.
    std::map<std::string, std::string> archived_files(const fs::path& archive) const {
        std::map<std::string, std::string> files;
        const std::string prefix = backup_entry_name(wtf) + "/";
        for (const auto& entry : read_zip_with_libzip(archive)) {
            EXPECT_TRUE(entry.name.starts_with(prefix)) << entry.name;
            files[entry.name.substr(prefix.size())] = entry.content;
        }
        return files;
    }

    // Keeps only the entries that archived_files can hold: those within the part whose content
    // does not start with "<".
    static std::map<std::string, std::string> files_of(const Tree& tree, const std::string& part) {
        std::map<std::string, std::string> files;
        for (const auto& [path, content] : tree) {
            if (under(path, part) && !content.starts_with("<")) {
                files[path] = content;
            }
        }
        return files;
    }

    TempDir temp;
    fs::path install = temp.make_folder("World of Warcraft");
    // The grandparent of Interface/AddOns is the _retail_ flavor folder, so the flavor starts out
    // holding Interface and, after SetUp, WTF.
    fs::path flavor =
        temp.make_folder("World of Warcraft/_retail_/Interface/AddOns").parent_path().parent_path();
    fs::path backups = temp.make_folder("Backups");
    fs::path wtf = flavor / "WTF";
    WoWClient client{flavor, backups, "Linux"};
    // Noon on both days. The archive names use the ddmmyy of these dates, for example day2 gives
    // the "060325" in the before-restore names.
    Clock::time_point day1 = Clock::from_time_t(local_time(2025, 3, 5, 12, 0, 0));
    Clock::time_point day2 = Clock::from_time_t(local_time(2025, 3, 6, 12, 0, 0));
    fs::path daily = backups / "retail_050325.zip";
    // One day before day1, so every written time precedes the backup.
    std::time_t next_time = local_time(2025, 3, 4, 10, 0, 0);
    Tree backed_up;
    Tree current;
    std::map<std::string, std::time_t> backed_up_times;
};

TEST_F(RestoreTest, WholeAndPartsComeBackWithTheirTimesAndTheReplacedStateCanBeRestored) {
    struct Case {
        std::string part;
        std::size_t files;
    };
    // The ACC9 part matches nothing in the backup, so it must be refused.
    for (const auto& c : std::vector<Case>{{"", 7},
                                           {"Account/ACC1", 5},
                                           {"Account/ACC1/Realm/Char", 2},
                                           {"Account/ACC1/SavedVariables/Tavro.lua", 1},
                                           {"Account/ACC9/", 0}}) {
        SCOPED_TRACE("part " + c.part);
        if (c.files == 0) {
            EXPECT_THROW(client.restore_wtf(daily, c.part, day2), RestoreFailure);
            // A refused part leaves the day-two tree as it was.
            EXPECT_EQ(folder_tree(wtf), current);
            continue;
        }
        const auto outcome = client.restore_wtf(daily, c.part, day2);
        EXPECT_EQ(outcome.files, c.files);
        // Only the part changes: inside it the tree equals day one, outside it day two.
        EXPECT_EQ(folder_tree(wtf), with_part(current, backed_up, c.part));
        // Restored files get back the modification times recorded when they were archived.
        for (const auto& [path, time] : backed_up_times) {
            if (under(path, c.part)) {
                EXPECT_EQ(modification(path), time) << path;
            }
        }
        ASSERT_TRUE(outcome.kept);
        EXPECT_EQ(outcome.kept->filename(), "retail_060325_before-restore.zip");
        // The kept archive holds the part's files as they were just before the restore, including
        // .editor.swp when the part contains it.
        EXPECT_EQ(archived_files(*outcome.kept), files_of(current, c.part));

        // Restoring the kept state undoes the restore, of that part only.
        const auto undo = client.restore_wtf(*outcome.kept, "", day2);
        EXPECT_EQ(undo.part, c.part);
        EXPECT_EQ(folder_tree(wtf), current);
        ASSERT_TRUE(undo.kept);
        // The plain before-restore name for this day is taken, so the second one gets "-2".
        EXPECT_EQ(undo.kept->filename(), "retail_060325_before-restore-2.zip");
        EXPECT_EQ(folder_tree(flavor).count(".quelm-staging"), 0u);
        // Removing both kept archives lets the next case again get the plain before-restore name,
        // and leaves the flavor with only Interface and WTF.
        fs::remove(*outcome.kept);
        fs::remove(*undo.kept);
        EXPECT_EQ(names_in(flavor), (std::vector<std::string>{"Interface", "WTF"}));
    }
}

TEST_F(RestoreTest, ABackupMadeWhereTheInstallationWasBeforeRestoresIntoTheMovedOne) {
    const auto moved = temp.path() / "Games" / "WoW";
    fs::create_directories(moved.parent_path());
    // The daily archive was made at the old location. The client at the new location must still
    // accept it.
    fs::rename(install, moved);
    WoWClient moved_client(moved / "_retail_", backups, "Linux");
    moved_client.restore_wtf(daily, "", day2);
    // The whole restore yields exactly day one, so new.txt and .editor.swp are gone.
    EXPECT_EQ(folder_tree(moved / "_retail_" / "WTF"), backed_up);
}

// Settings kept elsewhere through a link (a synced folder, say) stay there: the link stays.
TEST_F(RestoreTest, ALinkedSettingsFolderStaysALinkAndWhatItLeadsToIsRestored) {
    const auto elsewhere = temp.path() / "synced" / "WTF";
    fs::create_directories(elsewhere.parent_path());
    fs::rename(wtf, elsewhere);
    // WTF becomes a directory link to the moved folder.
    fs::create_directory_symlink(elsewhere, wtf);
    client.restore_wtf(daily, "", day2);
    EXPECT_TRUE(fs::is_symlink(wtf));
    EXPECT_EQ(fs::read_symlink(wtf), elsewhere);
    EXPECT_EQ(folder_tree(elsewhere), backed_up);
    // Nothing is left beside the link's target, such as a staging or set-aside folder.
    EXPECT_EQ(names_in(elsewhere.parent_path()), std::vector<std::string>{"WTF"});
}

TEST_F(RestoreTest, ChangesAreListedPerAccountAndCharacterWithSizes) {
    const auto backup = BackupReader::open(daily, "_retail_", "Linux");
    // Changes are grouped by the account or character folder they lie in, with "" for the top
    // level. Unchanged files such as Quelm.lua and bindings-cache.wtf are not listed.
    const auto groups = backup_changes(*backup, wtf);
    std::vector<std::tuple<std::string, std::string, ChangeKind, std::uint64_t, std::uint64_t>>
        seen;
    for (const auto& group : groups) {
        for (const auto& change : group.changes) {
            seen.emplace_back(group.folder, change.path, change.kind, change.backup_size,
                              change.current_size);
        }
    }
    const auto tavro = backed_up.at("Account/ACC1/SavedVariables/Tavro.lua").size();
    using T = decltype(seen)::value_type;
    // Sizes traced from SetUp: "SET a 1\n" is 8 bytes and "SET a 22\n" is 9. "Tavro: enabled\n" is
    // 15, "Quelm: disabled\n" is 16 and "new\n" is 4. Either side is 0 where the file is missing.
    EXPECT_EQ(seen,
              (std::vector<T>{
                  T{"", "Config.wtf", ChangeKind::changed, 8, 9},
                  T{"Account/ACC1", "Account/ACC1/SavedVariables/Tavro.lua", ChangeKind::changed,
                    tavro, current.at("Account/ACC1/SavedVariables/Tavro.lua").size()},
                  T{"Account/ACC1/Realm/Char", "Account/ACC1/Realm/Char/AddOns.txt",
                    ChangeKind::removed, 15, 0},
                  T{"Account/ACC1/Realm/Char", "Account/ACC1/Realm/Char/new.txt", ChangeKind::added,
                    0, 4},
                  T{"Account/ACC1/Realm/Other", "Account/ACC1/Realm/Other/AddOns.txt",
                    ChangeKind::changed, 15, 16},
              }));
    // The parts offered for restore are the account and character folders in the backup; the top
    // level is not among them.
    EXPECT_EQ(backup_parts(*backup),
              (std::vector<std::string>{"Account/ACC1", "Account/ACC1/Realm/Char",
                                        "Account/ACC1/Realm/Other", "Account/ACC2"}));
}

// A before-restore archive holds one part: it is compared with that part alone.
TEST_F(RestoreTest, TheKeptStateOfAPartIsComparedWithThatPartOnly) {
    // The kept archive holds Char as it was on day two: new.txt present, AddOns.txt missing. After
    // the restore it is the reverse, hence "added" and "removed". Config.wtf, which the archive
    // lacks, is not compared.
    const auto kept = client.restore_wtf(daily, "Account/ACC1/Realm/Char", day2).kept;
    ASSERT_TRUE(kept);
    std::vector<std::pair<std::string, ChangeKind>> seen;
    for (const auto& group : backup_changes(*BackupReader::open(*kept, "_retail_", "Linux"), wtf)) {
        for (const auto& change : group.changes) {
            seen.emplace_back(change.path, change.kind);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, ChangeKind>>{
                        {"Account/ACC1/Realm/Char/AddOns.txt", ChangeKind::added},
                        {"Account/ACC1/Realm/Char/new.txt", ChangeKind::removed}}));
}

TEST_F(RestoreTest, DamagedOrHostileBackupsAreRefusedBeforeAnythingIsWritten) {
    const std::string prefix = backup_entry_name(wtf) + "/";
    const auto bytes_of = [](const fs::path& file) { return file_content(file); };
    // A stored entry whose data no longer matches its CRC.
    std::string crc_broken =
        ZipBuilder().file(prefix + "Config.wtf", "SET a 1\n", {ZipBuilder::Method::store}).bytes();
    // Stored without compression, the text lies in the bytes as written, so one byte changes and
    // the CRC no longer matches.
    crc_broken[crc_broken.find("SET a 1")] = 'X';
    std::string truncated = bytes_of(daily);
    // Half of a real archive.
    truncated.resize(truncated.size() / 2);
    ZipBuilder huge;
    for (int i = 0; i < 5; ++i) {
        const auto name = prefix + "big" + std::to_string(i);
        // Five entries each declare just under 4 GiB. Together they pass any total cap while each
        // still fits a 32-bit size field.
        huge.file(name, "x").declare_size(name, 0xFFFFFFF0u);
    }
    struct Case {
        std::string what;
        std::string bytes;
        std::string reason;
    };
    // Each reason is matched as a substring of the failure message.
    const std::vector<Case> cases = {
        {"truncated", truncated, "damaged"},
        {"CRC mismatch", crc_broken, "CRC"},
        {"more data than declared",
         ZipBuilder()
             .file(prefix + "a.txt", "twelve bytes")
             .declare_size(prefix + "a.txt", 3)
             .bytes(),
         "damaged"},
        {"climbs out", ZipBuilder().file(prefix + "Account/../../../../evil", "x").bytes(),
         "\"..\""},
        {"absolute", ZipBuilder().file("/" + prefix + "a", "x").bytes(), "absolute"},
        {"link", ZipBuilder().file(prefix + "a", "x").symlink(prefix + "Account", "/etc").bytes(),
         "symbolic link"},
        {"device", ZipBuilder().file(prefix + "a", "x", {.unix_mode = 0020644}).bytes(), "device"},
        {"two folders",
         ZipBuilder().file(prefix + "a", "x").file("Other/_retail_/WTF/b", "y").bytes(),
         "does not share"},
        {"another flavor", ZipBuilder().file("World of Warcraft/_classic_/WTF/a", "x").bytes(),
         "does not lie in _retail_/WTF"},
        {"given twice", ZipBuilder().file(prefix + "a", "x").file(prefix + "./a", "y").bytes(),
         "given twice"},
        {"name too long", ZipBuilder().file(prefix + std::string(300, 'n'), "x").bytes(),
         "longer than 255"},
        {"over the size cap", huge.bytes(), "expands past"},
    };
    const auto backups_before = names_in(backups);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Named like a retail daily backup for 1 March, so it is taken as one of the flavor's
        // archives.
        const auto archive = backups / "retail_010325.zip";
        std::ofstream(archive, std::ios::binary | std::ios::trunc) << c.bytes;
        try {
            client.restore_wtf(archive, "", day2);
            ADD_FAILURE() << "restored";
        } catch (const RestoreFailure& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.reason), std::string::npos)
                << failure.what();
        }
        fs::remove(archive);
        EXPECT_EQ(folder_tree(wtf), current);
        EXPECT_EQ(names_in(flavor), (std::vector<std::string>{"Interface", "WTF"}));
        // A refused archive must not leave a before-restore archive behind.
        EXPECT_EQ(names_in(backups), backups_before);
    }
}

TEST_F(RestoreTest, AFailureAtAnyStepLeavesTheSettingsAsTheyWere) {
    // The parts cover the whole folder, a character folder and one top-level file.
    for (const std::string part : {"", "Account/ACC1/Realm/Char", "Config.wtf"}) {
        for (const std::string failing : {"stage", "keep", "set aside", "move in"}) {
            SCOPED_TRACE(part + " failing at " + failing);
            // The restore calls restore_step with each step's name; throwing there simulates a
            // failure at that point.
            client.restore_step = [&](std::string_view step) {
                if (step == failing) {
                    throw std::runtime_error("injected failure");
                }
            };
            try {
                client.restore_wtf(daily, part, day2);
                ADD_FAILURE() << "restored";
            } catch (const RestoreFailure& failure) {
                // The injected error must come back wrapped in a RestoreFailure that says nothing
                // was changed.
                EXPECT_NE(std::string(failure.what()).find("injected failure. Nothing was changed"),
                          std::string::npos)
                    << failure.what();
            }
            EXPECT_EQ(folder_tree(wtf), current);
            EXPECT_EQ(names_in(flavor), (std::vector<std::string>{"Interface", "WTF"}));
            // A step after "keep" may already have written a before-restore archive. Removing all
            // but the daily one gives every iteration the same start.
            for (const auto& file : fs::directory_iterator(backups)) {
                if (file.path() != daily) {
                    fs::remove(file.path());
                }
            }
        }
    }
}

// The day's backup, started while a restore stages its files, waits for the restore and then
// stores the restored settings.
TEST_F(RestoreTest, ABackupStartedDuringARestoreWaitsForItAndStoresTheRestoredSettings) {
    std::thread backup;
    std::atomic<bool> backed_up_today = false;
    bool backed_up_during_restore = false;
    client.restore_step = [&](std::string_view step) {
        if (step == "stage") {
            // The backup runs on its own thread while the restore is inside its "stage" step.
            backup = std::thread([&] { backed_up_today = client.backup_wtf(day2); });
            // Time enough for a backup of these few files to end, had it not waited.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        if (step == "move in") {
            // Records whether the backup had ended before the restore moved its files in. It must
            // not have.
            backed_up_during_restore = backed_up_today;
        }
    };
    client.restore_wtf(daily, "", day2);
    backup.join();
    EXPECT_FALSE(backed_up_during_restore);
    ASSERT_TRUE(backed_up_today);
    // The day's backup ran after the restore, so it stores day one's files.
    EXPECT_EQ(archived_files(backups / "retail_060325.zip"), files_of(backed_up, ""));
}

// The game as Wine starts it: its first argument names Wow.exe and it runs in the flavor folder.
TEST_F(RestoreTest, ARunningGameRefusesTheRestoreAndNothingChanges) {
    const auto program = temp.path() / "bin" / "Wow.exe";
    fs::create_directories(program.parent_path());
    // A link named Wow.exe that runs sleep, so the child's first argument names Wow.exe.
    fs::create_symlink(*find_program("sleep"), program);
    std::unique_ptr<ChildProcess> game;
    {
        // The current path is inside the flavor only while the child is started; the scope
        // restores it afterwards.
        const ScopedCurrentPath in_flavor(flavor / "Interface");
        game = std::make_unique<ChildProcess>(std::vector<std::string>{program.string(), "60"});
    }
    // Waits up to 200 × 25 ms = 5 s for the child to be seen as the running game.
    for (int tries = 0; tries < 200 && !platform::game_running(flavor); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    try {
        client.restore_wtf(daily, "", day2);
        ADD_FAILURE() << "restored";
    } catch (const RestoreFailure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "World of Warcraft is running from _retail_: close the game, then restore "
                  "again. Nothing was changed.");
    }
    EXPECT_EQ(folder_tree(wtf), current);
    // No before-restore archive was made.
    EXPECT_EQ(names_in(backups), std::vector<std::string>{"retail_050325.zip"});
    game.reset();
    // With the game gone, the same restore goes through.
    EXPECT_NO_THROW(client.restore_wtf(daily, "", day2));
}

TEST_F(RestoreTest, BackupsAreListedNewestFirstWithSizeAndFileCount) {
    // The ACC2 restore keeps a one-file archive (bindings-cache.wtf). The backup that follows
    // stores seven files, since .editor.swp is not archived.
    client.restore_wtf(daily, "Account/ACC2", day2);
    ASSERT_TRUE(client.backup_wtf(day2));
    write_file(backups / "retail_040325.zip", "not a zip");
    write_file(backups / "classic_era_060325.zip", "another flavor's");
    std::vector<std::tuple<std::string, bool, std::string, std::optional<std::uint64_t>>> seen;
    // The classic_era file is not listed for "retail". The unreadable archive is listed with no
    // file count.
    for (const auto& listing : list_backups(backups, "retail")) {
        seen.emplace_back(listing.name, listing.before_restore, listing.date, listing.files);
        EXPECT_EQ(listing.size, fs::file_size(listing.path));
    }
    using T = decltype(seen)::value_type;
    // Newest first. On the same date, the daily archive comes before the before-restore one. Dates
    // read dd.mm.yyyy.
    EXPECT_EQ(seen, (std::vector<T>{T{"retail_060325.zip", false, "06.03.2025", 7},
                                    T{"retail_060325_before-restore.zip", true, "06.03.2025", 1},
                                    T{"retail_050325.zip", false, "05.03.2025", 7},
                                    T{"retail_040325.zip", false, "04.03.2025", std::nullopt}}));
}

}  // namespace
