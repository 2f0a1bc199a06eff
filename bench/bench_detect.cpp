/*
 * Times QuelmClient::parse_clients on one game folder and prints, for each flavor it found, the
 * version of each name in addon_names. The client is built with dialogs that open no window and a
 * configuration folder made fresh under the temporary directory and removed when run_detect
 * returns. parse_clients runs `--repeat` times on the same client; the versions printed are those
 * of the last run, and the BENCH line gives the first time and the median.
 */
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string>

#include "base/dialogs.h"
#include "bench_modes.h"
#include "core/http_client.h"
#include "core/quelm_client.h"
#include "game/addons.h"
#include "platform/platform.h"
#include "stopwatch.h"

namespace fs = std::filesystem;

namespace {

// The driver shows no boxes: an error box's text goes to standard error.
class QuietDialogs : public Dialogs {
  public:
    // Every question gets an empty folder or a no, without a window.
    std::string choose_folder(const std::string&, const std::string&) override { return ""; }
    bool ask_yes_no(const std::string&) override { return false; }
    void show_error(const std::string& text) override { std::cerr << text << "\n"; }
};

// A configuration folder of the driver's own, so that the real one is never touched.
class ScratchConfig {
  public:
    ScratchConfig() {
        // mkdtemp replaces the trailing XXXXXX in place, so the buffer then holds the created
        // folder's name.
        std::string pattern = (fs::temp_directory_path() / "quelm-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path_ = pattern;
    }
    ~ScratchConfig() {
        std::error_code ignored;
        // Errors are ignored so that a failed removal cannot throw out of the destructor.
        fs::remove_all(path_, ignored);
    }
    // Not copyable, since each copy would remove the same folder.
    ScratchConfig(const ScratchConfig&) = delete;
    ScratchConfig& operator=(const ScratchConfig&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

}  // namespace

// parse_clients on the installation: one WoWClient per flavor, each reading the installed
// versions of both addons. Prints "<flavor> <addon> <version|none>" like the reference, and the
// median time of `--repeat` calls.
int run_detect(const std::vector<std::string>& arguments) {
    std::vector<std::string> positional;
    int repeat = 1;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--repeat" && i + 1 < arguments.size()) {
            // A count below one becomes one, so times_ms is never empty for front() and the
            // median.
            repeat = std::max(1, std::stoi(arguments[++i]));
        } else {
            positional.push_back(arguments[i]);
        }
    }
    if (positional.size() != 1) {
        throw std::invalid_argument("detect needs GAME_DIR");
    }
    // Declared before core, so it is destroyed after core and the folder outlives the client that
    // uses it.
    const ScratchConfig config;
    HttpClient http;
    QuietDialogs dialogs;
    CoreOptions options;
    options.os = platform::os_name();
    options.config_dir = config.path();
    QuelmClient core(http, dialogs, std::move(options));
    core.wow_path = fs::absolute(positional[0]);

    std::vector<double> times_ms;
    for (int i = 0; i < repeat; ++i) {
        const Stopwatch watch;
        core.parse_clients();
        times_ms.push_back(watch.seconds() * 1000);
    }
    for (const auto& client : core.wow_clients) {
        for (const auto& name : addon_names) {
            const auto& version = client->addons[name];
            std::cout << client->client_flavor << " " << name << " "
                      << (version ? version->to_string() : "none") << "\n";
        }
    }
    // The first time is taken before the sort moves it; the median is index size/2, the third of
    // four or of five.
    const double first_ms = times_ms.front();
    std::sort(times_ms.begin(), times_ms.end());
    std::cerr << std::fixed << std::setprecision(3)
              << "BENCH mode=detect flavors=" << core.wow_clients.size() << " first_ms=" << first_ms
              << " median_ms=" << times_ms[times_ms.size() / 2] << " repeats=" << repeat << "\n";
    // Status 1 when no flavor was found.
    return core.wow_clients.empty() ? 1 : 0;
}
