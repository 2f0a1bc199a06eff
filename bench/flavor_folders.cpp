/*
 * Picks the client folders a mode works on: the requested names, joined to the game folder without
 * a check, or else each known flavor folder that holds `inside`.
 */
#include "flavor_folders.h"

namespace fs = std::filesystem;

std::vector<fs::path> flavor_folders(const fs::path& game,
                                     const std::vector<std::string>& requested,
                                     const fs::path& inside) {
    std::vector<fs::path> folders;
    if (!requested.empty()) {
        for (const auto& name : requested) {
            folders.push_back(game / name);
        }
        return folders;
    }
    for (const auto& name : known_flavor_folders) {
        std::error_code error;
        // An error while checking counts as absent instead of throwing; an empty `inside` tests
        // the flavor folder itself.
        if (fs::is_directory(game / name / inside, error)) {
            folders.push_back(game / name);
        }
    }
    return folders;
}
