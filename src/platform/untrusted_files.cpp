/*
 * Walks a path below a base folder one name at a time and refuses any step that climbs out of the
 * base or passes through a link.
 */
#include "platform/untrusted_files.h"

#include "platform/platform.h"

namespace platform {

bool reached_without_links(const fs::path& base, const fs::path& path) {
    const fs::path relative = path.lexically_relative(base);
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
        return false;
    }
    fs::path at = base;
    // The loop stops before the last name, which stays unchecked: base /a and path /a/b/c check
    // only /a/b.
    for (auto part = relative.begin(); std::next(part) != relative.end(); ++part) {
        if (*part == ".." || *part == ".") {
            return false;
        }
        at /= *part;
        if (is_link(at)) {
            return false;
        }
    }
    return true;
}

}  // namespace platform
