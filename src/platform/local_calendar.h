#pragma once

#include <ctime>

namespace platform {

// The local calendar time of `time`, safely from any thread.
inline std::tm local_calendar_time(std::time_t time) {
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &time);
#else
    localtime_r(&time, &local);
#endif
    return local;
}

}  // namespace platform
