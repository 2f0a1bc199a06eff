#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

// The four client folders of an installation, in the order the reference scripts use them.
inline const std::array<std::string, 4> known_flavor_folders = {"_retail_", "_classic_",
                                                                "_classic_era_", "_anniversary_"};

// `requested` as paths in `game`, or, when it is empty, the known client folders that exist
// there and hold `inside` (a sub-path, or nothing).
std::vector<std::filesystem::path> flavor_folders(const std::filesystem::path& game,
                                                  const std::vector<std::string>& requested,
                                                  const std::filesystem::path& inside = {});
