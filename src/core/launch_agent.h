#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The LaunchAgent by which macOS starts the program, minimized, when the player logs in: a
// property list in ~/Library/LaunchAgents named after its label.
namespace launch_agent {

inline constexpr std::string_view label = "com.quelm.QuelmClient";

// The property list that starts `executable` with --minimized at log-in. Throws
// SystemEntryError for a path no property list can hold (a control character, bytes that are
// not UTF-8).
std::string plist(const std::filesystem::path& executable);

// The executable that `content` starts, when it is a property list the program wrote (word for
// word what plist() gives for some path); nothing otherwise.
std::optional<std::filesystem::path> program_of(std::string_view content);

}  // namespace launch_agent
