#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The archives of one flavor in the Backups folder, as a player chooses among them.
struct BackupListing {
    std::filesystem::path path;
    std::string name;  // the file name
    bool before_restore = false;
    int day = 0;        // as backup_day gives it: grows with the date
    std::string date;   // "DD.MM.20YY"
    std::string stamp;  // "DDMMYY", as in the name
    std::uint64_t size = 0;
    std::optional<std::uint64_t> files;  // nothing when the archive cannot be read
    // Why it is kept on the day of the listing: "daily", "weekly", "monthly" (backup_keeping),
    // "before restore", or "older" for one kept past those rules.
    std::string kind;
};

// The flavor's daily and before-restore archives, newest first (by the date in the name, then by
// the time of the last change of the file).
std::vector<BackupListing> list_backups(
    const std::filesystem::path& backup_dir, std::string_view flavor,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// A size as a person reads it: "512 B", "12.3 KB", "4.5 MB", "1.2 GB" (powers of 1000).
std::string shown_size(std::uint64_t bytes);
