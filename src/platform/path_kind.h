#pragma once

#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace platform {

// A folder that is no link: links are told by platform::is_link, since symlink_status of
// mingw-w64 follows links and junctions.
inline bool is_real_folder(const std::filesystem::path& path) {
    std::error_code error;
    return !is_link(path) && std::filesystem::is_directory(std::filesystem::status(path, error));
}

// Whether anything is there by that name: a link that leads nowhere is a name too.
inline bool exists_as_name(const std::filesystem::path& path) {
    std::error_code error;
    return is_link(path) || std::filesystem::exists(std::filesystem::status(path, error));
}

// Whether the name leads to a folder, through links.
inline bool leads_to_folder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::status(path, error));
}

}  // namespace platform
