#include "update/replacement.h"

#include "archive/unzip_check.h"
#include "journal/staging_folder.h"
#include "journal/swap_journal.h"
#include "platform/platform.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* bundle_name = "Quelm Client.app";

void write_file(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw ReplacementError("cannot write " + platform::path_to_utf8(file));
    }
}

}  // namespace

// The system's unzip restores what a bundle needs and our zip reader does not write: the
// executable bits and the symbolic links inside frameworks.
fs::path replace_on_macos(const std::string& package, const ReplacementTarget& target) {
    // unzip keeps entries inside its folder but creates symbolic links as they come: every name
    // and link target is looked at first, and the package refused whole.
    check_zip_for_unzip(package, bundle_name);
    StagingFolder staging(target.client_path);
    const fs::path archive = staging.path() / (std::string(bundle_name) + ".zip");
    const fs::path unpacked = staging.path() / "new";
    write_file(archive, package);
    fs::create_directory(unpacked);
    const auto status =
        platform::run_program({"/usr/bin/unzip", "-q", "-o", "-d", platform::path_to_utf8(unpacked),
                               platform::path_to_utf8(archive)});
    if (status != 0) {
        throw ReplacementError(status ? "unzip ended with status " + std::to_string(*status)
                                      : std::string("unzip could not be run"));
    }
    const fs::path fresh = unpacked / bundle_name;
    if (fs::symlink_status(fresh).type() != fs::file_type::directory) {
        throw ReplacementError(std::string("the package holds no folder \"") + bundle_name +
                               "\" at its top level");
    }
    if (target.check) {
        target.check(fresh / "Contents" / "MacOS" / target.executable.filename(), staging.path());
    }
    const fs::path bundle = target.client_path / bundle_name;
    SwapJournal journal(staging.path(), target.move);
    if (fs::exists(fs::symlink_status(bundle))) {
        // The old bundle waits inside the staging folder and goes with it.
        journal.move(bundle, staging.path() / "old.app");
    }
    journal.move(fresh, bundle);
    staging.run(journal);
    staging.keep();
    return staging.path();
}
