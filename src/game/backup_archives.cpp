/*
 * Builds and parses the names of a flavor's archives in the Backups folder and decides which of
 * them stay. Daily archives are "<flavor>_<DDMMYY>.zip"; before-restore archives add
 * "_before-restore" and an optional "-N" before ".zip". Both kinds are parsed by hand. The DDMMYY
 * stamp is turned by day_of_stamp into a YYMMDD number that grows with the date, and
 * backup_keeping, before_restore_expired and latest_daily_backup compare that number. Every date
 * comes from the local calendar through date_stamp, so a name written and a name checked on the
 * same local day carry the same stamp.
 */
#include "game/backup_archives.h"

#include <algorithm>
#include <ctime>

#include "archive/backup_writer.h"
#include "platform/local_calendar.h"
#include "platform/path_kind.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view archive_extension = ".zip";
// Six characters, DDMMYY; the strftime buffer below holds one more for the terminating null.
constexpr std::size_t date_stamp_length = 6;
constexpr std::string_view before_restore_marker = "_before-restore";

// The local date of `now` as DDMMYY: 25 March 2024 gives "250324". strftime writes the six digits
// and the null into a seven-byte buffer.
std::string date_stamp(std::chrono::system_clock::time_point now) {
    const std::time_t time = std::chrono::system_clock::to_time_t(now);
    const std::tm local = platform::local_calendar_time(time);
    char stamp[date_stamp_length + 1] = {};
    std::strftime(stamp, sizeof stamp, "%d%m%y", &local);
    return stamp;
}

// Reorders a DDMMYY stamp into the number YYMMDD so that later dates compare greater: "250324"
// gives 24*10000 + 3*100 + 25 = 240325. The stamp must hold six digits at these positions; callers
// check that before calling.
int day_of_stamp(std::string_view stamp) {
    const auto two_digits = [&](std::size_t at) {
        return (stamp[at] - '0') * 10 + (stamp[at + 1] - '0');
    };
    return two_digits(4) * 10000 + two_digits(2) * 100 + two_digits(0);
}

// Empty text counts as no digits, so a missing stamp is never accepted.
bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The length of "<flavor>_<six digits>.zip" at the start of `name`, or nothing.
std::optional<std::size_t> own_backup_prefix(std::string_view name, std::string_view flavor) {
    // For flavor "retail" the stamp starts at 7, and "retail_250324.zip" is 6 + 1 + 6 + 4 = 17
    // characters long. A longer name passes here, and the callers decide what its tail may be.
    const std::size_t stamp_at = flavor.size() + 1;
    const std::size_t length = stamp_at + date_stamp_length + archive_extension.size();
    // The size check comes first so that the substr calls and the index below stay within the
    // name.
    if (name.size() < length || name.substr(0, flavor.size()) != flavor ||
        name[flavor.size()] != '_' ||
        name.substr(stamp_at + date_stamp_length, archive_extension.size()) != archive_extension) {
        return std::nullopt;
    }
    if (!all_digits(name.substr(stamp_at, date_stamp_length))) {
        return std::nullopt;
    }
    return length;
}

}  // namespace

std::string backup_archive_name(std::string_view flavor,
                                std::chrono::system_clock::time_point now) {
    return std::string(flavor) + "_" + date_stamp(now) + std::string(archive_extension);
}

bool is_own_backup(std::string_view name, std::string_view flavor) {
    const auto length = own_backup_prefix(name, flavor);
    // Only an exact match counts: anything after ".zip" makes the name some other file.
    return length && *length == name.size();
}

std::optional<int> backup_day(std::string_view name, std::string_view flavor) {
    if (!is_own_backup(name, flavor)) {
        return std::nullopt;
    }
    // The stamp starts right after the flavor and its underscore.
    return day_of_stamp(name.substr(flavor.size() + 1, date_stamp_length));
}

bool is_partial_backup(std::string_view name, std::string_view flavor) {
    const auto length = own_backup_prefix(name, flavor);
    // A partial archive is a complete daily name followed directly by the writer's partial marker.
    return length && name.substr(*length).starts_with(BackupWriter::partial_marker);
}

std::optional<std::size_t> expired_backup(const std::vector<BackupArchive>& archives) {
    // With seven or fewer archives nothing goes. Otherwise a single index is returned, however
    // many archives are over the limit.
    if (archives.size() <= backup_retention_limit) {
        return std::nullopt;
    }
    // min_element keeps the first of equal elements.
    const auto earliest = std::min_element(
        archives.begin(), archives.end(),
        [](const BackupArchive& a, const BackupArchive& b) { return a.created < b.created; });
    return static_cast<std::size_t>(earliest - archives.begin());
}

std::string before_restore_archive_name(std::string_view flavor,
                                        std::chrono::system_clock::time_point now, int number) {
    // Built by appending: GCC 12 at -O3 reports a false -Wrestrict in `"-" + std::to_string(n)`.
    std::string name = std::string(flavor) + "_" + date_stamp(now);
    name += before_restore_marker;
    // The first archive of the day has no number; the second gets "-2", as in
    // "retail_250324_before-restore-2.zip".
    if (number > 1) {
        name += '-';
        name += std::to_string(number);
    }
    name += archive_extension;
    return name;
}

namespace {

constexpr std::string_view kept_part_comment = "Replaced by a restore: WTF";

}  // namespace

std::string before_restore_comment(const std::string& part) {
    // An empty part leaves the bare text, which before_restore_part reads back as "" (all of WTF);
    // any other part follows a "/".
    return std::string(kept_part_comment) + (part.empty() ? "" : "/" + part);
}

std::optional<std::string> before_restore_part(std::string_view comment) {
    if (!comment.starts_with(kept_part_comment)) {
        return std::nullopt;
    }
    const auto rest = comment.substr(kept_part_comment.size());
    // A comment that starts with the text but has no "/" after it still yields its remainder as
    // the part.
    return std::string(rest.starts_with("/") ? rest.substr(1) : rest);
}

fs::path next_before_restore_archive(const fs::path& folder, std::string_view flavor,
                                     std::chrono::system_clock::time_point now) {
    // Counts up from 1 and returns the first name that nothing in `folder` uses; the loop ends
    // only when a name is free.
    for (int number = 1;; ++number) {
        auto path =
            folder / platform::path_from_utf8(before_restore_archive_name(flavor, now, number));
        if (!platform::exists_as_name(path)) {
            return path;
        }
    }
}

std::optional<int> before_restore_day(std::string_view name, std::string_view flavor,
                                      bool partial) {
    const std::size_t stamp_at = flavor.size() + 1;
    const std::size_t marker_at = stamp_at + date_stamp_length;
    // Checks the shared prefix, the six digits and the marker. Comparing the size with marker_at
    // first keeps name[flavor.size()] within the name.
    if (name.size() < marker_at || name.substr(0, flavor.size()) != flavor ||
        name[flavor.size()] != '_' || !all_digits(name.substr(stamp_at, date_stamp_length)) ||
        name.substr(marker_at, before_restore_marker.size()) != before_restore_marker) {
        return std::nullopt;
    }
    auto rest = name.substr(marker_at + before_restore_marker.size());
    // An optional "-N" needs at least one digit and no leading zero, so "-0" and "-02" are
    // rejected while "-2" and "-12" pass. find_first_not_of gives npos when the digits run to the
    // end, and min clamps that to the size.
    if (rest.starts_with("-")) {
        const std::size_t digits_end =
            std::min(rest.find_first_not_of("0123456789", 1), rest.size());
        if (digits_end == 1 || rest[1] == '0') {
            return std::nullopt;
        }
        rest.remove_prefix(digits_end);
    }
    if (!rest.starts_with(archive_extension)) {
        return std::nullopt;
    }
    rest.remove_prefix(archive_extension.size());
    // After ".zip" a final archive must end, and a partial one must go on with the writer's
    // marker. `partial` chooses which of the two is accepted.
    const bool is_partial = rest.starts_with(BackupWriter::partial_marker);
    if (partial != is_partial || (!partial && !rest.empty())) {
        return std::nullopt;
    }
    return day_of_stamp(name.substr(stamp_at, date_stamp_length));
}

namespace {

// Turns a YYMMDD number back into a calendar day, reading YY as 20YY: 240325 gives 25 March 2024.
std::chrono::sys_days days_of(int stamp) {
    using namespace std::chrono;
    return sys_days(year(2000 + stamp / 10000) / month(static_cast<unsigned>(stamp / 100 % 100)) /
                    std::chrono::day(static_cast<unsigned>(stamp % 100)));
}

// The calendar week of a day, counted from the Monday before 1 January 1970.
long week_of(int stamp) {
    // 1 January 1970 was a Thursday, so adding three puts the Monday before it at zero and every
    // later Monday at a multiple of seven. For days before that Monday, subtracting six before
    // dividing rounds down rather than toward zero, so day -1 falls in week -1, not week 0.
    const long since_epoch = days_of(stamp).time_since_epoch().count() + 3;
    return since_epoch >= 0 ? since_epoch / 7 : (since_epoch - 6) / 7;
}

int month_of(int stamp) {
    return stamp / 100;
}

// Marks `reason` on the oldest of `days` in each of the `count` periods up to today's.
template <typename Period>
void keep_oldest_of_periods(const std::vector<int>& days, int today, int count, Period period,
                            BackupKeep reason, std::vector<std::optional<BackupKeep>>& keeping) {
    // A day counts only when its period is today's or one of the count - 1 periods before it;
    // later periods are skipped. In each period the earliest day gets `reason` unless an earlier
    // rule already marked it. `oldest` is decided among all of `days`, so a period whose oldest
    // day is already kept daily gets no second archive, and at most `count` days are marked.
    const auto latest = period(today);
    for (std::size_t at = 0; at < days.size(); ++at) {
        const auto own = period(days[at]);
        if (own > latest || latest - own >= count) {
            continue;
        }
        const bool oldest = std::none_of(days.begin(), days.end(), [&](int other) {
            return other < days[at] && period(other) == own;
        });
        if (oldest && !keeping[at]) {
            keeping[at] = reason;
        }
    }
}

// Months as one count, so that January follows December.
int month_count(int stamp) {
    // month_of gives YYMM, so this is YY*12 + MM: December 2024 gives 24*12 + 12 = 300 and January
    // 2025 gives 301, one month later.
    return (month_of(stamp) / 100) * 12 + month_of(stamp) % 100;
}

}  // namespace

bool before_restore_expired(int day, std::chrono::system_clock::time_point now) {
    // Today goes through the same stamp as the names do, so both sides are whole local days. An
    // archive exactly seven days old is still kept.
    const auto today = days_of(day_of_stamp(date_stamp(now)));
    return (today - days_of(day)).count() > before_restore_days_kept;
}

std::vector<std::optional<BackupKeep>> backup_keeping(const std::vector<int>& days,
                                                      std::chrono::system_clock::time_point now,
                                                      bool older) {
    std::vector<std::optional<BackupKeep>> keeping(days.size());
    // Indices of `days`, sorted newest first; the first seven are marked daily.
    std::vector<std::size_t> newest(days.size());
    for (std::size_t at = 0; at < days.size(); ++at) {
        newest[at] = at;
    }
    std::sort(newest.begin(), newest.end(),
              [&](std::size_t a, std::size_t b) { return days[a] > days[b]; });
    for (std::size_t rank = 0; rank < newest.size() && rank < backup_retention_limit; ++rank) {
        keeping[newest[rank]] = BackupKeep::daily;
    }
    // Weeks are applied before months, and neither overwrites an earlier mark. A day that is the
    // oldest of both its week and its month is therefore reported as weekly.
    if (older) {
        const int today = day_of_stamp(date_stamp(now));
        keep_oldest_of_periods(days, today, backup_weeks_kept, week_of, BackupKeep::weekly,
                               keeping);
        keep_oldest_of_periods(days, today, backup_months_kept, month_count, BackupKeep::monthly,
                               keeping);
    }
    return keeping;
}

std::string_view backup_keep_text(BackupKeep keep) {
    switch (keep) {
        case BackupKeep::daily:
            return "daily";
        case BackupKeep::weekly:
            return "weekly";
        case BackupKeep::monthly:
            return "monthly";
    }
    // Reached by none of the listed enumerators; it only gives every path a return value.
    return "";
}

std::string backup_entry_name(const fs::path& file) {
    std::string name;
    // relative_path drops any drive and root, so Account\ABC\x.lua below WTF gives
    // "Account/ABC/x.lua". An empty component, such as one from a trailing separator, adds
    // nothing.
    for (const auto& component : file.relative_path()) {
        if (component.empty()) {
            continue;
        }
        if (!name.empty()) {
            name += '/';
        }
        name += platform::path_to_utf8(component);
    }
    return name;
}

std::optional<fs::path> latest_daily_backup(const fs::path& folder, const std::string& flavor,
                                            const fs::path& except) {
    // latest_day starts below any stamp, so the first daily archive found is taken, and a later
    // one replaces it only with a strictly greater day. Listing stops quietly at the first error
    // and keeps what was found. Comparing file names alone lets `except` be given with or without
    // its folder; the empty default matches no name.
    std::optional<fs::path> latest;
    int latest_day = -1;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code type_error;
        const auto day = backup_day(platform::path_to_utf8(it->path().filename()), flavor);
        if (day && *day > latest_day && it->path().filename() != except.filename() &&
            it->is_regular_file(type_error)) {
            latest = it->path();
            latest_day = *day;
        }
    }
    return latest;
}
