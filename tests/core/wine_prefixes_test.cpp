/*
 * Unit tests for the wine_prefixes helpers that discovery relies on. map_windows_path turns a
 * Windows path into one inside a prefix, lutris_game_path reads game_path from the text of
 * Lutris's system.yml, and prefixes lists candidate prefix folders from an optional WINEPREFIX and
 * an optional home. Each test checks a table of cases, with nullopt standing for input the helper
 * refuses.
 */
#include "core/wine_prefixes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// C: maps to drive_c and any other letter to dosdevices/<lowercase letter>:. Drive letters ignore
// case, both separators and doubled backslashes are accepted, and a trailing separator is dropped.
// UNC paths, relative paths, a digit as drive and the empty string all give nullopt.
TEST(WinePrefixes, MapsWindowsPathsIntoThePrefix) {
    const fs::path prefix = "/home/player/.wine";
    const struct {
        std::string windows;
        std::optional<fs::path> mapped;
    } cases[] = {
        {R"(C:\Program Files (x86)\World of Warcraft\_retail_\)",
         prefix / "drive_c/Program Files (x86)/World of Warcraft/_retail_"},
        {R"(c:\Games\\World of Warcraft/_retail_)",
         prefix / "drive_c/Games/World of Warcraft/_retail_"},
        {R"(D:\Games\World of Warcraft\_retail_)",
         prefix / "dosdevices/d:/Games/World of Warcraft/_retail_"},
        {R"(z:\home\player\wow)", prefix / "dosdevices/z:/home/player/wow"},
        {"C:", prefix / "drive_c"},
        {R"(\\server\share\World of Warcraft)", std::nullopt},
        {R"(Games\World of Warcraft)", std::nullopt},
        {R"(1:\Games)", std::nullopt},
        {"", std::nullopt},
    };
    // The Windows string is streamed on failure, since several cases differ only in it.
    for (const auto& c : cases) {
        EXPECT_EQ(wine_prefixes::map_windows_path(prefix, c.windows), c.mapped) << c.windows;
    }
}

// Only a game_path directly under the top-level system mapping counts. Single quotes take '' for a
// quote and double quotes take a backslash escape. Comments, trailing blanks and CR are stripped.
// An empty value, a longer key, another mapping or a deeper level gives nullopt.
TEST(WinePrefixes, ReadsLutrisGamePath) {
    const struct {
        std::string label;
        std::string yaml;
        std::optional<std::string> game_path;
    } cases[] = {
        {"as Lutris writes it",
         "system:\n  disable_runtime: false\n  game_path: /home/player/Games\n"
         "  gamemode: true\n",
         "/home/player/Games"},
        {"single-quoted", "system:\n  game_path: '/mnt/My Games/it''s'\n", "/mnt/My Games/it's"},
        {"double-quoted", "system:\n  game_path: \"/mnt/My \\\"Games\\\"\"\n", "/mnt/My \"Games\""},
        {"comment and blanks", "# Lutris\nsystem:   \n\n  game_path: /srv/games  # big disk\r\n",
         "/srv/games"},
        {"under another mapping", "runner:\n  game_path: /wrong\nsystem:\n  prefix: /x\n",
         std::nullopt},
        {"nested deeper", "system:\n  env:\n    game_path: /wrong\n", std::nullopt},
        {"after the system mapping ended", "system:\n  gamemode: true\nwine:\n  game_path: /x\n",
         std::nullopt},
        {"empty", "system:\n  game_path:\n", std::nullopt},
        {"longer key", "system:\n  game_path_old: /x\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wine_prefixes::lutris_game_path(c.yaml), c.game_path) << c.label;
    }
}

// Compatdata 3 comes before 7 and Games/alpha before battlenet, so folders within one place are
// listed in name order here. Games/notes.txt is a file and is left out. Lutris's config is read
// from its Flatpak location under .var/app.
TEST(WinePrefixes, ListsKnownPlacesOnceInTheirOrder) {
    TempDir dir;
    const auto home = dir.make_folder("home");
    const auto wineprefix = dir.make_folder("custom prefix");
    const auto lutris_games = dir.make_folder("lutris games");
    for (const auto* folder :
         {".wine", "Games/battlenet", "Games/alpha",
          ".local/share/Steam/steamapps/compatdata/7/pfx",
          ".local/share/Steam/steamapps/compatdata/3/pfx", ".local/share/bottles/bottles/wow",
          ".var/app/com.usebottles.bottles/data/bottles/bottles/wow"}) {
        dir.make_folder(home / folder);
    }
    dir.make_folder(lutris_games / "world-of-warcraft");
    dir.write_file(home / "Games/notes.txt", "not a prefix");
    dir.write_file(home / ".var/app/net.lutris.Lutris/data/lutris/system.yml",
                   "system:\n  game_path: " + lutris_games.string() + "\n");
    // Steam's usual link from ~/.steam/steam to its data folder: its prefixes count once.
    fs::create_directories(home / ".steam");
    // Steam's prefixes are expected under the ~/.steam/steam spelling only, not again under
    // .local/share/Steam.
    fs::create_directory_symlink(home / ".local/share/Steam", home / ".steam/steam");
    // ~/.wine reached again through WINEPREFIX counts where it is first met.
    const std::vector<fs::path> expected = {
        wineprefix,
        home / ".wine",
        home / "Games/alpha",
        home / "Games/battlenet",
        lutris_games / "world-of-warcraft",
        home / ".steam/steam/steamapps/compatdata/3/pfx",
        home / ".steam/steam/steamapps/compatdata/7/pfx",
        home / ".local/share/bottles/bottles/wow",
        home / ".var/app/com.usebottles.bottles/data/bottles/bottles/wow",
    };
    // WINEPREFIX comes first, then the places under home.
    EXPECT_EQ(wine_prefixes::prefixes({wineprefix, home}), expected);

    auto without_custom = expected;
    without_custom.erase(without_custom.begin());
    // With ~/.wine given as WINEPREFIX, the list is the same minus the custom prefix: the folder
    // appears once, at its first place.
    EXPECT_EQ(wine_prefixes::prefixes({home / ".wine", home}), without_custom);
    // With neither WINEPREFIX nor home there is nothing to search, and the list is empty.
    EXPECT_EQ(wine_prefixes::prefixes({std::nullopt, std::nullopt}), std::vector<fs::path>{});
}

}  // namespace
