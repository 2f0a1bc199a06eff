/*
 * Extracts a zip package into a new staging folder in the client folder and installs it from
 * there. The folder is kept after success or an incomplete restore; any other failure removes it.
 */
#include "update/zip_replacement.h"

#include "archive/zip_archive.h"
#include "journal/staging_folder.h"
#include "journal/stop_point.h"
#include "update/staged_install.h"

namespace fs = std::filesystem;

fs::path replace_from_zip(const std::string& package, const ReplacementTarget& target,
                          const std::string& os) {
    // Opened before anything is written: a package that is no zip archive changes nothing.
    const auto archive = ZipArchive::open(package);
    StagingFolder staging(target.client_path);
    swap_stop_point();
    archive->extract_to(staging.path() / "new", os);
    try {
        install_staged(staging.path(), target);
    } catch (const IncompleteRestoreError&) {
        // It is kept because it holds the files that the previous program still lacks.
        staging.keep();
        throw;
    }
    // It is kept on success too, because a later rollback needs the journal and the set-aside
    // files.
    staging.keep();
    return staging.path();
}
