#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The names of a flavor's backup archives in the shared Backups folder, and which of them the
// retention limit removes.

// How many archives of one flavor are kept.
inline constexpr std::size_t backup_retention_limit = 7;
// Besides them, with KeepOlderBackups, the oldest of each of these many calendar weeks and months.
inline constexpr int backup_weeks_kept = 4;
inline constexpr int backup_months_kept = 3;

// Why a daily archive stays.
enum class BackupKeep {
    daily,    // one of the seven newest
    weekly,   // the oldest of one of the last four weeks (Monday to Sunday, this one included)
    monthly,  // the oldest of one of the last three months (this one included)
};

// Why each of `days` (a flavor's daily archives, as backup_day gives them, all different) stays
// on the local date of `now`, the first reason that holds; nothing for one that goes. Without
// `older` only the seven newest stay. No more than seven, four and three stay for each reason.
std::vector<std::optional<BackupKeep>> backup_keeping(const std::vector<int>& days,
                                                      std::chrono::system_clock::time_point now,
                                                      bool older);

// "daily", "weekly", "monthly".
std::string_view backup_keep_text(BackupKeep keep);

// "<flavor>_<DDMMYY>.zip", from the local date of `now`.
std::string backup_archive_name(std::string_view flavor, std::chrono::system_clock::time_point now);

// Whether `name` is one of `flavor`'s own archives: the flavor, "_", exactly six decimal digits
// and ".zip" (so classic never claims classic_era's archives).
bool is_own_backup(std::string_view name, std::string_view flavor);

// Whether `name` is a partial archive of `flavor` that an interrupted backup left behind.
bool is_partial_backup(std::string_view name, std::string_view flavor);

// What a restore replaces is kept as "<flavor>_<DDMMYY>_before-restore.zip" (and "-2", "-3"...
// before ".zip" for the next ones of the day): a name that is none of the flavor's own daily
// archives, so the daily backup never counts, overwrites or removes it.
inline constexpr int before_restore_days_kept = 7;
std::string before_restore_archive_name(std::string_view flavor,
                                        std::chrono::system_clock::time_point now, int number);

// A before-restore archive names the part of WTF it holds ("" for all of it) in its comment, so
// that restoring it puts back just that part.
std::string before_restore_comment(const std::string& part);
// The part an archive's comment names; nothing for an archive of another kind.
std::optional<std::string> before_restore_part(std::string_view comment);

// Where the next before-restore archive of `flavor` goes in `folder`: the first free name.
std::filesystem::path next_before_restore_archive(const std::filesystem::path& folder,
                                                  std::string_view flavor,
                                                  std::chrono::system_clock::time_point now);

// The day of one of `flavor`'s before-restore archives (or of one that an interrupted restore
// left partial, when `partial` is true), as backup_day gives it; nothing for another name.
std::optional<int> before_restore_day(std::string_view name, std::string_view flavor,
                                      bool partial = false);

// Whether an archive of `day` (as backup_day gives it) is more than before_restore_days_kept days
// older than the local date of `now`.
bool before_restore_expired(int day, std::chrono::system_clock::time_point now);

// The name under which a file of the settings folder is archived: its path without drive and
// leading separators, "/" between its components.
std::string backup_entry_name(const std::filesystem::path& file);

// The flavor's most recent daily archive in `folder` (by the date in its name) other than the one
// named `except`, if any: the one a new archive takes unchanged files over from.
std::optional<std::filesystem::path> latest_daily_backup(const std::filesystem::path& folder,
                                                         const std::string& flavor,
                                                         const std::filesystem::path& except = {});

// The day of one of `flavor`'s own archives as a number that grows with the date (from its
// DDMMYY stamp, taken as 20YY); nothing for another name.
std::optional<int> backup_day(std::string_view name, std::string_view flavor);

struct BackupArchive {
    std::filesystem::path path;
    std::chrono::system_clock::time_point created;
};

// The one archive of `archives` (a flavor's own, in listing order) that goes at this start: the
// earliest created, the first in listing order among equals; nothing when there are no more
// than the limit.
std::optional<std::size_t> expired_backup(const std::vector<BackupArchive>& archives);
