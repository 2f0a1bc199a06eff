/*
 * Reads a client's flavor from its folder name by dropping the first and last character.
 */
#include "game/client_flavor.h"

#include "base/utf8.h"
#include "platform/platform.h"

std::string client_flavor_from_name(std::string_view folder_name) {
    return utf8::drop_first_and_last(folder_name);
}

std::string client_flavor_of(const std::filesystem::path& client_folder) {
    auto name = client_folder.filename();
    // A path ending in a separator has an empty file name, so the folder's own name comes from the
    // parent path.
    if (name.empty()) {
        name = client_folder.parent_path().filename();
    }
    return client_flavor_from_name(platform::path_to_utf8(name));
}
