/*
 * Fills a std::tm and converts it with mktime.
 */
#include "support/local_time.h"

std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    // tm counts years from 1900 and months from 0.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}
