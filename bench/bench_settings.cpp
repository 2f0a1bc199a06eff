#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "bench_modes.h"
#include "core/settings_guard.h"
#include "flavor_folders.h"
#include "game/wow_client.h"
#include "platform/platform.h"
#include "stopwatch.h"

namespace fs = std::filesystem;

// The settings check of every flavor of GAME_DIR against the daily archives in BACKUP_DIR, as
// the window runs it after the day's backups (no game seen running). Prints each finding.
int run_settings_check(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2) {
        throw std::invalid_argument("settings needs GAME_DIR BACKUP_DIR");
    }
    std::vector<std::shared_ptr<WoWClient>> clients;
    for (const auto& folder : flavor_folders(arguments[0], {}, "WTF")) {
        clients.push_back(std::make_shared<WoWClient>(folder, arguments[1], platform::os_name()));
    }
    const Stopwatch watch;
    const auto findings =
        check_settings(clients, arguments[1], [](const fs::path&) { return false; });
    const double seconds = watch.seconds();
    for (const auto& finding : findings) {
        std::cout << finding_line(finding) << "\n";
    }
    std::cerr << std::fixed << std::setprecision(3)
              << "BENCH mode=settings flavors=" << clients.size() << " findings=" << findings.size()
              << " check_s=" << seconds << "\n";
    return clients.empty() ? 1 : 0;
}
