/*
 * Picks an unused name for a leftover copy by trying the dated base name, then numbered variants
 * of it, and moves the copy there with the caller's move function. A failed move is logged, and
 * the copy's own path is returned, so the caller learns where the copy lies in either case.
 */
#include "journal/rescued_copy.h"

#include <ctime>
#include <system_error>

#include "base/log.h"
#include "platform/local_calendar.h"
#include "platform/path_kind.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view rescued_prefix = ".quelm-rescued-";

bool name_taken(const fs::path& path) {
    std::error_code error;
    // A link counts as taken even when it dangles, so the copy is never moved onto or through an
    // existing entry.
    return platform::is_link(path) || fs::exists(fs::symlink_status(path, error));
}

std::string local_date() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = platform::local_calendar_time(now);
    char stamp[16] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d", &local);
    return stamp;
}

}  // namespace

fs::path rescue_copy(const fs::path& copy, const fs::path& parent, const std::string& name,
                     const MoveFile& move) {
    const std::string base = std::string(rescued_prefix) + name + "-" + local_date();
    fs::path target = parent / platform::path_from_utf8(base);
    for (int number = 2; name_taken(target); ++number) {
        target = parent / platform::path_from_utf8(base + "-" + std::to_string(number));
    }
    try {
        move(copy, target);
        return target;
    } catch (const std::exception& failure) {
        qlog::error("Cannot move " + platform::path_to_utf8(copy) + " to " +
                    platform::path_to_utf8(target) + ": " + failure.what());
        return copy;
    }
}
