#pragma once

#include <filesystem>

// What each system's platform file supplies to the code that all systems share
// (platform_common.cpp).
namespace platform::detail {

// The current user's home folder.
std::filesystem::path home_dir();

// The per-user folder for local (non-roaming) application data: FOLDERID_LocalAppData on
// Windows; elsewhere, where only tests ask for it, %LOCALAPPDATA% or ~/AppData/Local.
std::filesystem::path local_app_data();

}  // namespace platform::detail
