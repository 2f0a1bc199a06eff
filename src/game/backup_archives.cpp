#include "game/backup_archives.h"

#include <algorithm>
#include <ctime>

#include "archive/backup_writer.h"
#include "platform/local_calendar.h"

namespace {

constexpr std::string_view archive_extension = ".zip";
constexpr std::size_t date_stamp_length = 6;

// The length of "<flavor>_<six digits>.zip" at the start of `name`, or nothing.
std::optional<std::size_t> own_backup_prefix(std::string_view name, std::string_view flavor) {
    const std::size_t stamp_at = flavor.size() + 1;
    const std::size_t length = stamp_at + date_stamp_length + archive_extension.size();
    if (name.size() < length || name.substr(0, flavor.size()) != flavor ||
        name[flavor.size()] != '_' ||
        name.substr(stamp_at + date_stamp_length, archive_extension.size()) != archive_extension) {
        return std::nullopt;
    }
    const auto stamp = name.substr(stamp_at, date_stamp_length);
    if (!std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return length;
}

}  // namespace

std::string backup_archive_name(std::string_view flavor,
                                std::chrono::system_clock::time_point now) {
    const std::time_t time = std::chrono::system_clock::to_time_t(now);
    const std::tm local = platform::local_calendar_time(time);
    char stamp[date_stamp_length + 1] = {};
    std::strftime(stamp, sizeof stamp, "%d%m%y", &local);
    return std::string(flavor) + "_" + stamp + std::string(archive_extension);
}

bool is_own_backup(std::string_view name, std::string_view flavor) {
    const auto length = own_backup_prefix(name, flavor);
    return length && *length == name.size();
}

std::optional<int> backup_day(std::string_view name, std::string_view flavor) {
    if (!is_own_backup(name, flavor)) {
        return std::nullopt;
    }
    const auto stamp = name.substr(flavor.size() + 1, date_stamp_length);
    const auto two_digits = [&](std::size_t at) {
        return (stamp[at] - '0') * 10 + (stamp[at + 1] - '0');
    };
    return two_digits(4) * 10000 + two_digits(2) * 100 + two_digits(0);
}

bool is_partial_backup(std::string_view name, std::string_view flavor) {
    const auto length = own_backup_prefix(name, flavor);
    return length && name.substr(*length).starts_with(BackupWriter::partial_marker);
}

std::optional<std::size_t> expired_backup(const std::vector<BackupArchive>& archives) {
    if (archives.size() <= backup_retention_limit) {
        return std::nullopt;
    }
    // min_element keeps the first of equal elements.
    const auto earliest = std::min_element(
        archives.begin(), archives.end(),
        [](const BackupArchive& a, const BackupArchive& b) { return a.created < b.created; });
    return static_cast<std::size_t>(earliest - archives.begin());
}
