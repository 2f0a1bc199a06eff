/*
 * Decides whether the game runs from a flavor folder by comparing paths as normalised text.
 * comparable turns each path into a form with "/" separators, resolved "." and "..", no trailing
 * "/" and, on Windows, lower case. lies_in matches the folder itself or anything below it at a
 * component boundary. is_game_running prepares the folder's text once, then tests each process: on
 * Linux by program name and working folder, elsewhere by executable.
 */
#include "platform/game_process.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "platform/platform.h"

namespace platform {

namespace {

// Casting through unsigned char keeps bytes above 127 valid arguments to tolower.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A path as text to compare: "/" between components, no trailing one, lower case on Windows
// (whose names ignore case), "." and ".." resolved.
std::string comparable(const std::filesystem::path& path, std::string_view os) {
    const auto forward = [&](std::string text) {
        if (os == "Windows") {
            std::replace(text.begin(), text.end(), '\\', '/');
        }
        return text;
    };
    // Normalising writes Windows's own separator on Windows, whatever the text held.
    std::string text =
        forward(path_to_utf8(path_from_utf8(forward(path_to_utf8(path))).lexically_normal()));
    if (os == "Windows") {
        text = lower(std::move(text));
    }
    // The size check keeps a root "/" whole. On Windows, "C:\Games\.\Wow\" becomes
    // "C:/Games/./Wow/", then "C:/Games/Wow/", then "c:/games/wow/", and finally "c:/games/wow".
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

bool lies_in(const std::filesystem::path& path, const std::string& folder, std::string_view os) {
    if (path.empty()) {
        return false;
    }
    const std::string text = comparable(path, os);
    // The added "/" keeps "/games/wow2" from matching "/games/wow". A root already ends in "/", so
    // it is used as is.
    return text == folder || text.starts_with(folder == "/" ? folder : folder + "/");
}

bool names_game_program(std::string_view first_argument) {
    const auto slash = first_argument.find_last_of("/\\");
    const std::string name = lower(std::string(
        slash == std::string_view::npos ? first_argument : first_argument.substr(slash + 1)));
    return std::any_of(
        std::begin(game_executables), std::end(game_executables),
        [&](std::string_view program) { return lower(std::string(program)) == name; });
}

}  // namespace

bool is_game_running(const std::vector<RunningProcess>& processes,
                     const std::filesystem::path& flavor_folder, std::string_view os) {
    std::error_code error;
    // The working folder the system reports has its links resolved.
    const auto resolved =
        os == "Linux" ? std::filesystem::weakly_canonical(flavor_folder, error) : flavor_folder;
    // If weakly_canonical failed, the folder as given is compared.
    const std::string folder = comparable(error ? flavor_folder : resolved, os);
    return std::any_of(processes.begin(), processes.end(), [&](const RunningProcess& process) {
        if (os == "Linux") {
            return names_game_program(process.first_argument) &&
                   lies_in(process.working_folder, folder, os);
        }
        return lies_in(process.executable, folder, os);
    });
}

bool game_running(const std::filesystem::path& flavor_folder) {
    return is_game_running(running_processes(), flavor_folder, os_name());
}

}  // namespace platform
