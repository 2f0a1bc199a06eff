/*
 * Lists a flavor's archives for a player to choose from. list_backups reads the Backups folder and
 * keeps the regular files named as daily or before-restore archives. It sorts them newest first
 * and has name_kinds label each one with why it is kept. shown_size formats sizes for the same
 * list.
 */
#include "game/backup_list.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "archive/backup_reader.h"
#include "game/backup_archives.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Only daily archives go to backup_keeping. `daily` holds pointers in the same order as `days`, so
// keeping[at] belongs to daily[at]. A daily archive with no reason is labelled "older".
void name_kinds(std::vector<BackupListing>& listings, std::chrono::system_clock::time_point now) {
    std::vector<int> days;
    std::vector<BackupListing*> daily;
    for (auto& listing : listings) {
        if (listing.before_restore) {
            listing.kind = "before restore";
        } else {
            days.push_back(listing.day);
            daily.push_back(&listing);
        }
    }
    const auto keeping = backup_keeping(days, now, true);
    for (std::size_t at = 0; at < daily.size(); ++at) {
        daily[at]->kind = keeping[at] ? std::string(backup_keep_text(*keeping[at])) : "older";
    }
}

}  // namespace

std::vector<BackupListing> list_backups(const fs::path& backup_dir, std::string_view flavor,
                                        std::chrono::system_clock::time_point now) {
    struct Found {
        BackupListing listing;
        fs::file_time_type changed;
    };
    std::vector<Found> found;
    std::error_code error;
    for (fs::directory_iterator it(backup_dir, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = platform::path_to_utf8(it->path().filename());
        const auto daily = backup_day(name, flavor);
        // before_restore_day is asked only for names that are not daily ones, and with partial
        // false, so partial archives from an interrupted restore are not listed.
        const auto before = daily ? std::nullopt : before_restore_day(name, flavor);
        std::error_code type_error;
        if ((!daily && !before) || !it->is_regular_file(type_error)) {
            continue;
        }
        BackupListing listing;
        listing.path = it->path();
        listing.name = name;
        listing.before_restore = before.has_value();
        listing.day = daily ? *daily : *before;
        // Both kinds put the six-digit stamp right after "<flavor>_", so the stamp "250324" gives
        // the date "25.03.2024".
        listing.stamp = name.substr(flavor.size() + 1, 6);
        listing.date = listing.stamp.substr(0, 2) + "." + listing.stamp.substr(2, 2) + ".20" +
                       listing.stamp.substr(4, 2);
        listing.size = it->file_size(type_error);
        listing.files = zip_entry_count(it->path());
        found.push_back({std::move(listing), it->last_write_time(type_error)});
    }
    // On the same day the file changed last comes first, so several before-restore archives of one
    // day show newest first.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.listing.day != b.listing.day) {
            return a.listing.day > b.listing.day;
        }
        return a.changed > b.changed;
    });
    std::vector<BackupListing> listings;
    for (auto& one : found) {
        listings.push_back(std::move(one.listing));
    }
    name_kinds(listings, now);
    return listings;
}

std::string shown_size(std::uint64_t bytes) {
    // Powers of 1000: 1,234,567 bytes becomes 1234.567 KB and then 1.2 MB. The loop stops at TB,
    // so larger sizes show as thousands of TB.
    if (bytes < 1000) {
        return std::to_string(bytes) + " B";
    }
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    while (value >= 1000.0 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}
