/*
 * Tests how backup archives are named and kept. A daily archive is named by flavor and local date,
 * day first, as DDMMYY. A before-restore archive adds a numbered suffix and is read back to a
 * YYMMDD day number. Own and partial names are matched exactly against one flavor, and
 * expired_backup picks which daily archive goes.
 */
#include "game/backup_archives.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "archive/zip_time.h"

namespace {

using Clock = std::chrono::system_clock;

// Turns calendar fields into a time point through local_time, so 2025-03-05 12:00 gives the day
// 050325 wherever the test runs.
Clock::time_point local(int year, int month, int day, int hour, int minute, int second) {
    return Clock::from_time_t(local_time(year, month, day, hour, minute, second));
}

// The date is day, month and two-digit year: 31 December 2009 gives 311209.
TEST(BackupArchiveName, IsTheFlavorAndTheLocalDateDayFirst) {
    const struct {
        const char* flavor;
        Clock::time_point now;
        const char* name;
    } cases[] = {
        {"retail", local(2025, 3, 5, 12, 0, 0), "retail_050325.zip"},
        {"classic_era", local(2009, 12, 31, 23, 59, 59), "classic_era_311209.zip"},
        {"classic", local(2024, 3, 1, 0, 0, 0), "classic_010324.zip"},
        {"ptr", local(2000, 1, 1, 0, 0, 1), "ptr_010100.zip"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(backup_archive_name(c.flavor, c.now), c.name);
    }
}

TEST(BeforeRestoreArchive, NamesAreNumberedAndNeverTakenForDailyOnes) {
    const auto now = local(2025, 3, 5, 12, 0, 0);
    // Number 1 adds no suffix, and higher numbers add "-N", as in "-3".
    EXPECT_EQ(before_restore_archive_name("classic", now, 1), "classic_050325_before-restore.zip");
    EXPECT_EQ(before_restore_archive_name("classic", now, 3),
              "classic_050325_before-restore-3.zip");
    const struct {
        const char* name;
        std::optional<int> day;
        std::optional<int> partial_day;
    } cases[] = {
        {"classic_050325_before-restore.zip", 250305, std::nullopt},
        {"classic_050325_before-restore-2.zip", 250305, std::nullopt},
        {"classic_311224_before-restore-12.zip", 241231, std::nullopt},
        {"classic_050325_before-restore.zip.part-a1b2c3d4", std::nullopt, 250305},
        {"classic_050325_before-restore-2.zip.part-a1b2c3d4", std::nullopt, 250305},
        {"classic_050325_before-restore-0.zip", std::nullopt, std::nullopt},
        {"classic_050325_before-restore-.zip", std::nullopt, std::nullopt},
        {"classic_050325_before-restore-x.zip", std::nullopt, std::nullopt},
        {"classic_050325_before-restore.zip.bak", std::nullopt, std::nullopt},
        {"classic_050325_before-restore", std::nullopt, std::nullopt},
        {"classic_era_050325_before-restore.zip", std::nullopt, std::nullopt},
        {"classic_05032x_before-restore.zip", std::nullopt, std::nullopt},
    };
    // The day comes back as YYMMDD, so "311224" gives 241231. With the third argument true, only
    // names ending in ".zip.part-" and more are read. No before-restore name counts as a daily
    // archive. A suffix of "-0", a bare "-" or a letter is refused, and so are another ending and
    // another flavor.
    for (const auto& c : cases) {
        EXPECT_EQ(before_restore_day(c.name, "classic"), c.day) << c.name;
        EXPECT_EQ(before_restore_day(c.name, "classic", true), c.partial_day) << c.name;
        EXPECT_FALSE(is_own_backup(c.name, "classic")) << c.name;
    }
}

TEST(BeforeRestoreArchive, IsKeptSevenDays) {
    // At 00:30 on 5 March, 26 February (seven days back) is kept and 25 February expires; a later
    // day such as 250306 is also kept.
    const auto now = local(2025, 3, 5, 0, 30, 0);
    const struct {
        int day;
        bool expired;
    } cases[] = {{250305, false}, {250226, false}, {250225, true},
                 {250101, true},  {241231, true},  {250306, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(before_restore_expired(c.day, now), c.expired) << c.day;
    }
}

// An own name needs the exact flavor and case, six digits and a lowercase ".zip". The digits are
// not checked as a date, so 000000 counts. A partial name is an own name followed by ".part-" and
// anything after it.
TEST(BackupArchiveName, OwnArchivesAreMatchedExactly) {
    const struct {
        const char* name;
        bool own;
        bool partial;
    } cases[] = {
        {"classic_050325.zip", true, false},
        {"classic_000000.zip", true, false},
        {"classic_era_050325.zip", false, false},
        {"classic_05032.zip", false, false},
        {"classic_0503251.zip", false, false},
        {"classic_05032a.zip", false, false},
        {"classic_050325.ZIP", false, false},
        {"classic_050325.zip.bak", false, false},
        {"Classic_050325.zip", false, false},
        {"xclassic_050325.zip", false, false},
        {"classic050325.zip", false, false},
        {"classic_050325.zip.part-a1b2c3d4", false, true},
        {"classic_050325.zip.part-a1b2c3d4.Xy12Zq", false, true},
        {"classic_era_050325.zip.part-a1b2c3d4", false, false},
        {"classic_050325.zip.tmp", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_own_backup(c.name, "classic"), c.own) << c.name;
        EXPECT_EQ(is_partial_backup(c.name, "classic"), c.partial) << c.name;
    }
}

// Archives in listing order, created at the given seconds.
std::vector<BackupArchive> archives(const std::vector<int>& seconds) {
    std::vector<BackupArchive> list;
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        list.push_back({"archive_" + std::to_string(i), Clock::from_time_t(seconds[i])});
    }
    return list;
}

// An archive is chosen only when there are more than seven, and only one even among ten: the
// earliest created, with the first in listing order winning a tie. In "eight" the earliest, 10,
// sits at index 5; in the tie row the 1s sit at indexes 2 and 6, and 2 is chosen.
TEST(ExpiredBackup, TheEarliestCreatedGoesOnlyBeyondSeven) {
    const struct {
        const char* what;
        std::vector<int> created;
        std::optional<std::size_t> expired;
    } cases[] = {
        {"none", {}, std::nullopt},
        {"seven", {7, 6, 5, 4, 3, 2, 1}, std::nullopt},
        {"eight", {50, 40, 60, 70, 80, 10, 90, 30}, 5},
        {"ten: still one", {50, 40, 60, 70, 80, 20, 90, 30, 15, 35}, 8},
        {"the earliest listed first", {1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {"the earliest listed last", {8, 7, 6, 5, 4, 3, 2, 1}, 7},
        {"ties: the first in listing order", {5, 9, 1, 9, 9, 9, 1, 9}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expired_backup(archives(c.created)), c.expired) << c.what;
    }
}

}  // namespace
