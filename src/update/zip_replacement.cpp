#include "update/zip_replacement.h"

#include "archive/zip_archive.h"
#include "update/staged_install.h"
#include "update/staging_folder.h"

namespace fs = std::filesystem;

void replace_from_zip(const std::string& package, const ReplacementTarget& target,
                      const std::string& os) {
    // Opened before anything is written: a package that is no zip archive changes nothing.
    const auto archive = ZipArchive::open(package);
    StagingFolder staging(target.client_path);
    const fs::path staged = staging.path() / "new";
    const fs::path aside = staging.path() / "old";
    archive->extract_to(staged, os);
    fs::create_directory(aside);
    try {
        install_staged(staged, aside, target);
    } catch (const IncompleteRestoreError&) {
        staging.keep();
        throw;
    }
}
