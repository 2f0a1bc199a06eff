#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The flavor of a client folder: its name without the first and the last character, so
// "_classic_era_" gives "classic_era". The cut is by position, whatever the characters are.
std::string client_flavor_from_name(std::string_view folder_name);

// The same for a client folder's path (a trailing separator is ignored).
std::string client_flavor_of(const std::filesystem::path& client_folder);
