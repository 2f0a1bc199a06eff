// Runs one replacement of the program as the self-update runs it, for the tests that stop it dead
// at each of its steps in turn (QUELM_STOP_AT):
//
//   update_replace_child <os> <package file> <executable> [--self-check <version> | --roll-back]
//
// With --self-check the new executable must first pass its self-check as release <version>; with
// --roll-back the previous program is put back once the new one is in place, as after a new
// version that cannot start. Exit status 0 when the replacement (and the rollback) ran to its
// end, 1 with the reason on standard error when it failed or the self-check refused the new
// version, 2 on a wrong call.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "base/file_io.h"
#include "journal/staging_folder.h"
#include "journal/stop_point.h"
#include "platform/platform.h"
#include "update/replacement.h"
#include "update/self_check.h"
#include "update/update_rollback.h"
#include "update/zip_replacement.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const std::string mode = argc > 4 ? argv[4] : "";
    if (!(argc == 4 || (argc == 5 && mode == "--roll-back") ||
          (argc == 6 && mode == "--self-check"))) {
        std::cerr << "usage: update_replace_child <os> <package file> <executable> "
                     "[--self-check <version> | --roll-back]\n";
        return 2;
    }
    const std::string os = argv[1];
    const fs::path executable = argv[3];
    try {
        const std::string package = file_io::read(argv[2]);
        ReplacementTarget target{executable, executable.parent_path(), platform::move_file, {}};
        if (mode == "--self-check") {
            const Version version = Version::from_string(argv[5]);
            target.check = [&](const fs::path& fresh, const fs::path& staging) {
                try {
                    run_self_check(platform::run_for_at_most, fresh, staging / "self-check",
                                   version, self_check_limit);
                } catch (const SelfCheckError&) {
                    keep_failed_version(fresh, executable, target.move);
                    throw;
                }
            };
        }
        const fs::path staging = os == "Linux" ? replace_on_linux(package, target)
                                               : replace_from_zip(package, target, os);
        swap_stop_point();
        if (mode == "--roll-back") {
            roll_back_update(staging, target);
        } else {
            StagingFolder::remove(staging);
        }
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
    return 0;
}
