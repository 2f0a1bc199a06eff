#pragma once

#include <array>
#include <string_view>

// The player's choices in the settings dialog, each a boolean key of config.ini's [Main]. A key
// the file lacks, or one whose value is no boolean word (with a WARNING at start), has its
// built-in default; nothing is written until the player changes one.
struct PlayerSetting {
    std::string_view key;
    bool fallback;
};

namespace player_setting {
// Updates each addon by itself, after every catalogue check, where it is installed at an older
// version.
inline constexpr PlayerSetting auto_update{"AutoUpdate", false};
// The system starts the program (minimized) when the player logs in.
inline constexpr PlayerSetting start_with_system{"StartWithSystem", false};
// Closing the window leaves the program running in the notification area.
inline constexpr PlayerSetting keep_in_tray{"KeepInTray", false};
// Besides the seven daily backups, the oldest of each of the last four weeks and three months.
inline constexpr PlayerSetting older_backups{"KeepOlderBackups", true};

inline constexpr std::array all{auto_update, start_with_system, keep_in_tray, older_backups};
}  // namespace player_setting
