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

// "<flavor>_<DDMMYY>.zip", from the local date of `now`.
std::string backup_archive_name(std::string_view flavor, std::chrono::system_clock::time_point now);

// Whether `name` is one of `flavor`'s own archives: the flavor, "_", exactly six decimal digits
// and ".zip" (so classic never claims classic_era's archives).
bool is_own_backup(std::string_view name, std::string_view flavor);

// Whether `name` is a partial archive of `flavor` that an interrupted backup left behind.
bool is_partial_backup(std::string_view name, std::string_view flavor);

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
