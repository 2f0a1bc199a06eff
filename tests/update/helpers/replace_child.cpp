// Runs one replacement of the program as the self-update runs it, for the tests that stop it dead
// at each of its steps in turn (QUELM_STOP_AT):
//
//   update_replace_child <os> <package file> <executable>
//
// Exit status 0 when the new program is in place, 1 with the reason on standard error when the
// replacement failed, 2 on a wrong call.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "base/file_io.h"
#include "platform/platform.h"
#include "update/replacement.h"
#include "update/zip_replacement.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: update_replace_child <os> <package file> <executable>\n";
        return 2;
    }
    const std::string os = argv[1];
    const std::filesystem::path executable = argv[3];
    try {
        const std::string package = file_io::read(argv[2]);
        const ReplacementTarget target{executable, executable.parent_path(), platform::move_file};
        if (os == "Linux") {
            replace_on_linux(package, target);
        } else {
            replace_from_zip(package, target, os);
        }
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
    return 0;
}
