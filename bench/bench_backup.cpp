#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "archive/compression_pool.h"
#include "base/workers.h"
#include "bench_modes.h"
#include "flavor_folders.h"
#include "game/backup_archives.h"
#include "game/wow_client.h"
#include "platform/platform.h"
#include "stopwatch.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How late the window's queue poll would fire: the poll re-arms a 100 ms one-shot timer after
// each tick, so each tick's lateness is measured from its own arming.
std::vector<double> poll_lateness_while_workers_run() {
    std::vector<double> late_ms;
    while (workers().running() > 0) {
        const auto due = std::chrono::steady_clock::now() + 100ms;
        std::this_thread::sleep_until(due);
        late_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - due)
                .count());
    }
    return late_ms;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

// Noon, local time, of the day "YYYY-MM-DD".
std::chrono::system_clock::time_point day_at_noon(const std::string& day) {
    std::tm fields{};
    char dash1 = 0;
    char dash2 = 0;
    std::istringstream in(day);
    in >> fields.tm_year >> dash1 >> fields.tm_mon >> dash2 >> fields.tm_mday;
    if (!in || dash1 != '-' || dash2 != '-' || !in.eof()) {
        throw std::invalid_argument("--day needs a date YYYY-MM-DD, not " + day);
    }
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    fields.tm_hour = 12;
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

}  // namespace

// Backs up every flavor at once, one worker each, as the window does at start-up, on today's
// date or the one --day gives. That day's archive is removed first, so that every run does the
// whole work; the archives of other days stay, and the backup takes unchanged files over from
// the most recent of them, as the program does.
int run_backup(const std::vector<std::string>& arguments) {
    std::vector<std::string> positional;
    bool poll = false;
    auto now = std::chrono::system_clock::now();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        if (argument == "--day" && i + 1 < arguments.size()) {
            now = day_at_noon(arguments[++i]);
        } else if (argument == "--poll") {
            poll = true;
        } else if (argument == "--normal-priority") {
            CompressionPool::lower_shared_priority(false);
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() < 2) {
        throw std::invalid_argument("backup needs GAME_DIR and OUT_DIR");
    }
    const fs::path game = fs::absolute(positional[0]);
    const fs::path out = fs::absolute(positional[1]);
    fs::create_directories(out);

    std::vector<std::shared_ptr<WoWClient>> clients;
    std::vector<fs::path> archives;
    for (const auto& folder :
         flavor_folders(game, std::vector<std::string>(positional.begin() + 2, positional.end()))) {
        auto client = std::make_shared<WoWClient>(folder, out, platform::os_name());
        archives.push_back(out / backup_archive_name(client->client_flavor, now));
        fs::remove(archives.back());
        clients.push_back(std::move(client));
    }

    const Stopwatch watch;
    for (const auto& client : clients) {
        workers().start([client, now] { client->backup_thread(now); });
    }
    const auto late_ms = poll ? poll_lateness_while_workers_run() : std::vector<double>{};
    workers().join_all();
    const double seconds = watch.seconds();

    std::uintmax_t bytes = 0;
    int status = 0;
    for (const auto& archive : archives) {
        std::error_code error;
        const auto size = fs::file_size(archive, error);
        if (error) {
            std::cerr << "quelm-bench: no archive " << archive << "\n";
            status = 1;
        } else {
            bytes += size;
        }
    }
    std::cerr << std::fixed << std::setprecision(3)
              << "BENCH mode=backup flavors=" << clients.size() << " seconds=" << seconds
              << " archive_bytes=" << bytes;
    if (poll) {
        std::cerr << " poll_ticks=" << late_ms.size()
                  << " poll_late_p50_ms=" << percentile(late_ms, 0.5)
                  << " poll_late_p99_ms=" << percentile(late_ms, 0.99)
                  << " poll_late_max_ms=" << percentile(late_ms, 1.0);
    }
    std::cerr << "\n";
    return status;
}
