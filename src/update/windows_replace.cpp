#include "update/replacement.h"

#include "archive/zip_archive.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

void replace_on_windows(const std::string& package, const ReplacementTarget& target) {
    // Opened before anything moves: a package that is no zip archive changes nothing.
    const auto archive = ZipArchive::open(package);
    // A running executable cannot be overwritten on Windows, but it can be renamed.
    swap_in(target.executable, leftover_path(target.executable), target.move, [&] {
        archive->extract_to(target.client_path, "Windows");
        if (fs::symlink_status(target.executable).type() != fs::file_type::regular) {
            throw ReplacementError("the package holds no file \"" +
                                   platform::path_to_utf8(target.executable.filename()) +
                                   "\" at its top level");
        }
    });
}
