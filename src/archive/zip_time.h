#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <system_error>

// The times a zip archive stores: local date and time in even seconds, from 1980 to 2107.

struct DosTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;

    bool operator==(const DosTime&) const = default;
};

// The time of a local date and time (the calendar's rules for daylight saving time apply).
std::time_t local_time(int year, int month, int day, int hour, int minute, int second);

// `time` brought into the range the zip format can store.
std::time_t storable_time(std::time_t time);

// The date and time the zip format stores for `time` (local, even seconds), as libzip writes it.
DosTime dos_time(std::time_t time);

// The modification time of `file` in whole seconds.
std::time_t modification_time(const std::filesystem::path& file, std::error_code& error);

// Sets the modification time of `file` to `time`.
void set_modification_time(const std::filesystem::path& file, std::time_t time,
                           std::error_code& error);
