#include "update/replacement.h"

#include "archive/tar_extract.h"
#include "journal/staging_folder.h"
#include "journal/stop_point.h"
#include "journal/swap_journal.h"
#include "platform/path_kind.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

fs::path replace_on_linux(const std::string& package, const ReplacementTarget& target) {
    StagingFolder staging(target.client_path);
    swap_stop_point();
    tar_extract(package, staging.path());
    const fs::path fresh = staging.path() / target.executable.filename();
    // Checked before anything in the program folder changes, so a package without it changes
    // nothing.
    if (fs::symlink_status(fresh).type() != fs::file_type::regular) {
        throw ReplacementError("the package holds no file \"" +
                               platform::path_to_utf8(target.executable.filename()) +
                               "\" at its top level");
    }
    // Whole on the disk and executable before it takes the program's name.
    swap_stop_point();
    fs::permissions(fresh, fs::perms(0755), fs::perm_options::replace);
    swap_stop_point();
    platform::sync_to_disk(fresh);
    if (target.check) {
        target.check(fresh, staging.path());
    }

    SwapJournal journal(staging.path(), target.move);
    const fs::path leftover = leftover_path(target.executable);
    // One that could not be deleted at start goes with the staging folder.
    if (platform::exists_as_name(leftover)) {
        journal.move(leftover, staging.path() / "previous.old");
    }
    journal.link(target.executable, leftover);
    journal.move(fresh, target.executable);
    staging.run(journal);
    staging.keep();
    return staging.path();
}
