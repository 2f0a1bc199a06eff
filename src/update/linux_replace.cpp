#include "update/replacement.h"

#include "archive/tar_extract.h"
#include "platform/platform.h"
#include "update/staging_folder.h"

namespace fs = std::filesystem;

void replace_on_linux(const std::string& package, const ReplacementTarget& target) {
    StagingFolder staging(target.client_path);
    tar_extract(package, staging.path());
    const fs::path fresh = staging.path() / target.executable.filename();
    // Checked before the running program is moved aside, so a package without it changes nothing.
    if (fs::symlink_status(fresh).type() != fs::file_type::regular) {
        throw ReplacementError("the package holds no file \"" +
                               platform::path_to_utf8(target.executable.filename()) +
                               "\" at its top level");
    }
    swap_in(target.executable, leftover_path(target.executable), target.move, [&] {
        target.move(fresh, target.executable);
        fs::permissions(target.executable, fs::perms(0755), fs::perm_options::replace);
    });
}
