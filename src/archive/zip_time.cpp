/*
 * Converts between time_t values, the local date and time a zip entry stores, and the modification
 * times of files. dos_time packs the year into the seven bits above bit 9 and seconds in halves,
 * so only times that storable_time has kept within 1980 to 2107 fit its fields.
 */
#include "archive/zip_time.h"

#include <algorithm>
#include <chrono>

#include "platform/local_calendar.h"

namespace fs = std::filesystem;

std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // -1 lets mktime decide from the calendar whether daylight saving time applies on that date.
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

std::time_t storable_time(std::time_t time) {
    // Earlier and later times become these bounds, both read in the local zone.
    return std::clamp(time, local_time(1980, 1, 1, 0, 0, 0), local_time(2107, 12, 31, 23, 59, 58));
}

DosTime dos_time(std::time_t time) {
    const std::tm local = platform::local_calendar_time(time);
    // Example: local 2024-03-05 14:07:33 gives date (44<<9)|(3<<5)|5 and time (14<<11)|(7<<5)|16,
    // so the odd second 33 comes back as 32.
    return DosTime{static_cast<std::uint16_t>(((local.tm_year - 80) << 9) |
                                              ((local.tm_mon + 1) << 5) | local.tm_mday),
                   static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                              (local.tm_sec >> 1))};
}

std::time_t modification_time(const fs::path& file, std::error_code& error) {
    const auto written = fs::last_write_time(file, error);
    const auto seconds =
        std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written));
    return static_cast<std::time_t>(seconds.time_since_epoch().count());
}

void set_modification_time(const fs::path& file, std::time_t time, std::error_code& error) {
    const auto moment = std::chrono::system_clock::from_time_t(time);
    fs::last_write_time(file, std::chrono::file_clock::from_sys(moment), error);
}
