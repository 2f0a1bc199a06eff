#include <chrono>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "bench_modes.h"
#include "game/wow_client.h"
#include "platform/platform.h"
#include "stopwatch.h"

namespace fs = std::filesystem;

// quelm-bench restore FLAVOR_DIR ARCHIVE BACKUP_DIR: the whole settings folder of FLAVOR_DIR from
// ARCHIVE, as the window and the command line restore it; the state it replaces is archived in
// BACKUP_DIR first (taking unchanged files over from the flavor's latest daily archive there) and
// removed again once the restore is done, so that every run starts alike.
int run_restore(const std::vector<std::string>& arguments) {
    if (arguments.size() != 3) {
        throw std::invalid_argument("restore needs FLAVOR_DIR ARCHIVE BACKUP_DIR");
    }
    const auto flavor = platform::path_from_utf8(arguments[0]);
    WoWClient client(flavor, platform::path_from_utf8(arguments[2]), platform::os_name());
    const Stopwatch watch;
    const auto outcome = client.restore_wtf(platform::path_from_utf8(arguments[1]), "",
                                            std::chrono::system_clock::now());
    const double seconds = watch.seconds();
    std::uintmax_t kept_bytes = 0;
    if (outcome.kept) {
        kept_bytes = fs::file_size(*outcome.kept);
        fs::remove(*outcome.kept);
    }
    std::cerr << "BENCH files=" << outcome.files << " seconds=" << seconds
              << " kept_bytes=" << kept_bytes << "\n";
    return 0;
}
