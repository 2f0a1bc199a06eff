#pragma once

#include <ctime>

// The moment of a local date and time, as mktime reads it (daylight saving decided by the
// system).
std::time_t local_time(int year, int month, int day, int hour, int minute, int second);
