/*
 * Times installing one addon package into each flavor of a game folder that already has
 * Interface/AddOns. The zip is read into memory and opened once, and that archive goes to each
 * flavor's WoWClient in turn: install_addon with the folder list, cleanup_addon, then detect_addon
 * on the first folder, whose version must then be known.
 */
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "archive/zip_archive.h"
#include "base/file_io.h"
#include "bench_modes.h"
#include "flavor_folders.h"
#include "game/wow_client.h"
#include "platform/platform.h"
#include "stopwatch.h"

namespace fs = std::filesystem;

namespace {

// Empty names between two commas are kept; a trailing comma adds none, since getline then finds
// nothing left.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> names;
    std::stringstream stream(text);
    for (std::string name; std::getline(stream, name, ',');) {
        names.push_back(name);
    }
    return names;
}

}  // namespace

// The install run of the window for a downloaded package: in every flavor in turn, install,
// cleanup and detection of the installed version.
int run_install(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments.size() > 3) {
        throw std::invalid_argument("install needs PACKAGE.zip and GAME_DIR");
    }
    const Stopwatch watch;
    const auto archive = ZipArchive::open(file_io::read(arguments[0]));
    const double open_seconds = watch.seconds();
    const fs::path game = arguments[1];
    const auto directories =
        arguments.size() > 2
            ? split_list(arguments[2])
            : std::vector<std::string>{"Tavro", "Tavro_Options", "Tavro_Libraries"};
    const auto backups = fs::temp_directory_path() / "quelm-bench-unused-backups";

    int status = 0;
    std::size_t flavors = 0;
    for (const auto& folder : flavor_folders(game, {}, fs::path("Interface") / "AddOns")) {
        WoWClient client(folder, backups, platform::os_name());
        client.install_addon(*archive, directories);
        client.cleanup_addon();
        client.detect_addon(directories.front());
        const auto found = client.addons.find(directories.front());
        // A missing entry and an empty version both count as a failure; the other flavors are
        // still installed.
        if (found == client.addons.end() || !found->second) {
            std::cerr << "quelm-bench: no version detected after install: " << client.client_flavor
                      << "\n";
            status = 1;
        }
        ++flavors;
    }
    // seconds is read after the loop, so it includes the open time.
    std::cerr << std::fixed << std::setprecision(4) << "BENCH mode=install flavors=" << flavors
              << " entries=" << archive->entry_count() << " open_seconds=" << open_seconds
              << " seconds=" << watch.seconds() << "\n";
    return status;
}
