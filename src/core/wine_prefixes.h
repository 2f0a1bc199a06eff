#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The game installed inside a Wine prefix (plain Wine, Lutris, Steam's Proton, Bottles), as a
// Linux player has it. Only a fixed list of known folders is read, one listing deep, so the
// search stays quick on a home folder with many prefixes; whatever cannot be read is passed over.
namespace wine_prefixes {

namespace fs = std::filesystem;

// Where the search starts: the variables WINEPREFIX and HOME (unset or empty: not used).
struct Places {
    std::optional<fs::path> wineprefix;
    std::optional<fs::path> home;

    static Places from_environment();
};

// The prefixes to look into, in this order, each once (the same folder reached by two ways,
// such as ~/.steam/steam and ~/.local/share/Steam, counts once, where it is first met):
// $WINEPREFIX; ~/.wine; each folder in ~/Games; each folder in the Lutris game folder named by
// game_path in system.yml (~/.config/lutris, ~/.local/share/lutris, then the same two of the
// Lutris Flatpak under ~/.var/app/net.lutris.Lutris); each compatdata/*/pfx of Steam in
// ~/.steam/steam and ~/.local/share/Steam; each bottle of Bottles, native then Flatpak.
// Folders of one listing come sorted by name.
std::vector<fs::path> prefixes(const Places& places);

// The folders inside `prefix` that may be the installation, in the order to try them: the
// parent of the folder that InstallPath of the game's registry key names (mapped into the
// prefix, links resolved), then "Program Files (x86)" and "Program Files" in drive_c.
std::vector<fs::path> installation_candidates(const fs::path& prefix);

// The first installation candidate of the first prefix for which `holds_launcher` is true.
std::optional<fs::path> find_installation(
    const Places& places, const std::function<bool(const fs::path&)>& holds_launcher);

// A Windows path inside `prefix`: "C:\..." in drive_c, another drive letter through the link
// dosdevices/<letter>:. Nothing for a path without a drive letter.
std::optional<fs::path> map_windows_path(const fs::path& prefix, std::string_view windows_path);

// The value of game_path in the mapping "system" of a Lutris system.yml (plain, single- or
// double-quoted scalar); nothing when it is missing or empty.
std::optional<std::string> lutris_game_path(std::string_view yaml);

}  // namespace wine_prefixes
