/*
 * Reads QUELM_STOP_AT once, counts calls in a static, and ends the process when the count reaches
 * that value. A missing, non-numeric or non-positive value disables it.
 */
#include "journal/stop_point.h"

#include "platform/platform.h"

#include <charconv>
#include <string>

void swap_stop_point() {
#if !defined(QUELM_PACKAGED)
    static const long stop_at = [] {
        const std::string text = platform::env("QUELM_STOP_AT").value_or("");
        long value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }();
    static long calls = 0;
    if (stop_at > 0 && ++calls == stop_at) {
        platform::end_process_at_once();
    }
#endif
}
