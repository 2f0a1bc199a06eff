/*
 * Names the previous program kept beside the new one: app/client becomes app/client.old.
 */
#include "update/replacement.h"

namespace fs = std::filesystem;

fs::path leftover_path(const fs::path& executable) {
    fs::path leftover = executable;
    leftover += ".old";
    return leftover;
}
