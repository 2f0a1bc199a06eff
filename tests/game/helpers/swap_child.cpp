// Runs one change of a player's folders as the program runs it, for the tests that stop it dead
// at each of its changes on the disk in turn (QUELM_STOP_AT):
//
//   game_swap_child install <flavor folder> <backups> <package zip> <listed folder>...
//   game_swap_child remove <flavor folder> <backups> <listed folder>...
//   game_swap_child restore <flavor folder> <backups> <backup archive> [<part inside WTF>]
//
// Exit status 0 when the change is made, 1 with the reason on standard error when it failed, 2 on
// a wrong call.
#include <chrono>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "archive/zip_archive.h"
#include "base/file_io.h"
#include "game/wow_client.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() < 3 || (arguments[0] != "remove" && arguments.size() < 4)) {
        std::cerr
            << "usage: game_swap_child install|remove|restore <flavor folder> <backups> ...\n";
        return 2;
    }
    try {
        WoWClient client(platform::path_from_utf8(arguments[1]),
                         platform::path_from_utf8(arguments[2]), platform::os_name());
        if (arguments[0] == "install") {
            const auto archive =
                ZipArchive::open(file_io::read(platform::path_from_utf8(arguments[3])));
            client.install_addon(*archive, {arguments.begin() + 4, arguments.end()});
        } else if (arguments[0] == "remove") {
            client.uninstall_addon({arguments.begin() + 3, arguments.end()});
        } else if (arguments[0] == "restore" && arguments.size() <= 5) {
            client.restore_wtf(platform::path_from_utf8(arguments[3]),
                               arguments.size() == 5 ? arguments[4] : "",
                               std::chrono::system_clock::now());
        } else {
            std::cerr << "unknown change " << arguments[0] << '\n';
            return 2;
        }
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
    return 0;
}
