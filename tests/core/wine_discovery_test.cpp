/*
 * Checks how the core's find_wow finds a World of Warcraft installation inside Wine prefixes on
 * Linux. The WineDiscovery fixture points HOME at a temporary folder, clears WINEPREFIX and runs
 * from a working folder without the launcher, so only the prefixes a test builds can match.
 * make_prefix writes a prefix whose system.reg holds the game's key, and add_launcher puts the
 * launcher into a folder. found deletes the configuration, then starts a core and calls find_wow,
 * so every search starts fresh. expect_found then checks that the single log line, wow_path, the
 * stored setting and the written config file all name the same folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/core_fixture.h"
#include "support/scoped_current_path.h"

namespace fs = std::filesystem;

namespace {

// A folder counts as an installation when this file is in it; PrefixesAreSearchedInOrder deletes
// it again to uncover the next candidate.
const std::string launcher = "World of Warcraft Launcher.exe";

// A temporary home folder holding Wine prefixes, and a working folder without the launcher.
class WineDiscovery : public CoreFixture {
  protected:
    // The prefix `relative` to the home folder, with a system.reg that holds the game's key;
    // `install_path` is the value as the file writes it (escaped), none for a key without it.
    fs::path make_prefix(const fs::path& relative,
                         const std::optional<std::string>& install_path) const {
        const auto prefix = dir.make_folder(home / relative);
        // Gives the prefix the drive_c tree of a real one, under which the tests place their
        // launcher folders.
        dir.make_folder(prefix / "drive_c" / "windows");
        // The Battle.net key comes before the game's key and has its own InstallPath, so a reader
        // that takes the first InstallPath in the file gets the wrong folder.
        std::string text =
            "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
            "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\Battle.net] 1700000000\n"
            "#time=1da3f2b9c6e4a10\n\"InstallPath\"=\"C:\\\\Program Files (x86)\\\\Battle.net\"\n"
            "\n[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] "
            "1700000000\n#time=1da3f2b9c6e4a10\n";
        // Without a value the game's key still exists but holds only Locale, which is the case
        // where the usual folders must be tried.
        if (install_path) {
            text +=
                "\"GamePath\"=\"C:\\\\x\\\\Wow.exe\"\n\"InstallPath\"=\"" + *install_path + "\"\n";
        }
        // Another section follows the game's key, so a reader must stop at the next header and not
        // read on to the end of the file.
        text += "\"Locale\"=\"enUS\"\n\n[System\\\\Select] 1700000000\n\"Current\"=dword:1\n";
        dir.write_file(prefix / "system.reg", text);
        return prefix;
    }
    fs::path add_launcher(const fs::path& installation) const {
        // Returns the folder, not the file, so a test can compare it directly with the
        // installation that was found.
        dir.write_file(installation / launcher, "MZ");
        return installation;
    }
    // find_wow on a fresh configuration; the core afterwards.
    std::unique_ptr<QuelmClient> found(const std::string& os = "Linux") {
        // Removes any wowpath an earlier find_wow saved; a stored path stops the search, as
        // StoredPathIsUsedWithoutSearching shows.
        fs::remove_all(config_dir());
        auto core = start(os);
        core->find_wow();
        return core;
    }
    void expect_found(const QuelmClient& core, const fs::path& installation) const {
        // Exactly one line is expected, so any second INFO line, such as one for a stored path,
        // fails the check.
        EXPECT_EQ(log(), std::vector<std::string>{"[INFO] Found WoW installation: " +
                                                  installation.string()});
        EXPECT_EQ(core.wow_path, installation);
        EXPECT_EQ(core.config.get("Main", "WowPath"), installation.string());
        // Looks for the lowercase key on its own line in the written file, which proves the
        // setting reached the disk and was not only held in memory.
        EXPECT_NE(config_text().find("\nwowpath = " + installation.string() + "\n"),
                  std::string::npos);
    }

    fs::path home = dir.make_folder("home");
    fs::path elsewhere = dir.make_folder("elsewhere");
    // For the fixture's lifetime the known prefix places resolve under the temporary home, and no
    // WINEPREFIX adds another place.
    ScopedEnv home_variable{"HOME", home.string()};
    ScopedEnv no_wineprefix{"WINEPREFIX", std::nullopt};
    // The working folder is searched before any prefix, so it has to stay without the launcher or
    // it would win every test.
    ScopedCurrentPath working_folder{elsewhere};
};

// For example, the plain value ends in _retail_ and a trailing separator, yet the expected
// installation is Games/World of Warcraft: the flavor folder is dropped to reach the folder
// holding the launcher. The second case needs the registry's \x escapes turned into UTF-8 bytes.
TEST_F(WineDiscovery, FollowsInstallPathIntoThePrefix) {
    const struct {
        std::string label;
        std::string value;      // as system.reg writes it
        fs::path installation;  // inside drive_c
    } cases[] = {
        {"plain", R"(C:\\Games\\World of Warcraft\\_retail_\\)", "Games/World of Warcraft"},
        {"non-ASCII escapes",
         R"(C:\\Jeux\\Pr\x00e9f\\World of Warcraft \x2013 \xd83c\xdfae\\_classic_)",
         "Jeux/Pr\xC3\xA9"
         "f/World of Warcraft \xE2\x80\x93 \xF0\x9F\x8E\xAE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Deletes the previous case's prefix so its launchers cannot be found in place of this
        // case's.
        fs::remove_all(home / ".wine");
        const auto prefix = make_prefix(".wine", c.value);
        // The usual folder holds a launcher too: the registry's folder comes first.
        add_launcher(prefix / "drive_c/Program Files (x86)/World of Warcraft");
        const auto installation = add_launcher(prefix / "drive_c" / c.installation);
        const auto core = found();
        expect_found(*core, installation);
    }
}

TEST_F(WineDiscovery, OtherDrivesGoThroughDosdevices) {
    const auto games_disk = dir.make_folder("games disk");
    // The D: drive is not under drive_c; only the dosdevices link below leads to it.
    const auto prefix = make_prefix(".wine", R"(D:\\World of Warcraft\\_retail_\\)");
    dir.make_folder(prefix / "dosdevices");
    fs::create_directory_symlink(games_disk, prefix / "dosdevices/d:");
    // A relative c: link, as in a real prefix; the launcher under Program Files (x86) must still
    // lose to the registry's D: folder.
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
    const auto installation = add_launcher(games_disk / "World of Warcraft");
    add_launcher(prefix / "drive_c/Program Files (x86)/World of Warcraft");
    // Links resolved, as the registry's folder is on Windows.
    expect_found(*found(), installation);
}

// Each pass builds a fresh prefix with no InstallPath, and only one of the two Program Files
// folders gets the launcher.
TEST_F(WineDiscovery, WithoutInstallPathTheUsualFoldersAreTried) {
    for (const auto* program_files : {"Program Files (x86)", "Program Files"}) {
        SCOPED_TRACE(program_files);
        fs::remove_all(home / ".wine");
        const auto prefix = make_prefix(".wine", std::nullopt);
        const auto installation =
            add_launcher(prefix / "drive_c" / program_files / "World of Warcraft");
        expect_found(*found(), installation);
    }
    // A value that names a folder without the launcher falls back the same way.
    fs::remove_all(home / ".wine");
    // Maps to drive_c/Gone, which is never created, so the search must go on to the usual folders.
    const auto prefix = make_prefix(".wine", R"(C:\\Gone\\_retail_)");
    // The launcher first: the order in which a call's arguments are evaluated is the compiler's.
    const auto installation = add_launcher(prefix / "drive_c/Program Files/World of Warcraft");
    expect_found(*found(), installation);
}

// Every launcher is added first, then they are removed one at a time from the front. Each round
// therefore shows that the current candidate is found only once all earlier ones are gone. Once
// none are left, the log is empty and wow_path is unset.
TEST_F(WineDiscovery, PrefixesAreSearchedInOrder) {
    const auto custom = dir.make_folder("custom");
    const ScopedEnv wineprefix("WINEPREFIX", custom.string());
    const auto lutris_games = dir.make_folder("lutris");
    // Lutris's system.yml points the search at lutris_games, where the world-of-warcraft folder is
    // treated as a prefix.
    dir.write_file(home / ".config/lutris/system.yml",
                   "system:\n  game_path: " + lutris_games.string() + "\n");
    const auto usual = [](const fs::path& prefix) {
        return prefix / "drive_c/Program Files (x86)/World of Warcraft";
    };
    // Each one found in turn once the launchers before it are gone.
    const std::vector<fs::path> in_order = {
        elsewhere,
        usual(custom),
        usual(home / ".wine"),
        usual(home / "Games/battlenet"),
        usual(lutris_games / "world-of-warcraft"),
        usual(home / ".steam/steam/steamapps/compatdata/2000/pfx"),
        usual(home / ".local/share/Steam/steamapps/compatdata/1000/pfx"),
        usual(home / ".local/share/bottles/bottles/Battle.net"),
        usual(home / ".var/app/com.usebottles.bottles/data/bottles/bottles/wow"),
    };
    for (const auto& installation : in_order) {
        add_launcher(installation);
    }
    for (const auto& installation : in_order) {
        SCOPED_TRACE(installation);
        const auto core = found();
        // Found through the working folder, the log names it as "." while wow_path holds the full
        // folder.
        if (installation == elsewhere) {
            // The working folder still comes first.
            EXPECT_EQ(log(), std::vector<std::string>{"[INFO] Found WoW installation: ."});
            EXPECT_EQ(core->wow_path, elsewhere);
        } else {
            expect_found(*core, installation);
        }
        // Only the launcher goes; the prefix stays, so the next round also shows that a prefix
        // without the launcher is passed over.
        fs::remove(installation / launcher);
    }
    const auto core = found();
    EXPECT_TRUE(log().empty());
    EXPECT_FALSE(core->wow_path);
}

// Every broken candidate here is searched before the bottles prefix. The test passes only if
// find_wow skips each of them without blocking, throwing or logging.
TEST_F(WineDiscovery, UnreadablePrefixesArePassedOverSilently) {
    const auto broken = dir.make_folder("broken");
    const ScopedEnv wineprefix("WINEPREFIX", broken.string());
    // Opens, but every read fails.
    fs::create_symlink("/proc/self/mem", broken / "system.reg");
    // Would block a reader for ever.
    const auto fifo_prefix = dir.make_folder(home / ".wine");
    // Stops the test if the FIFO cannot be made, since the blocking case would then go untested.
    ASSERT_EQ(::mkfifo((fifo_prefix / "system.reg").c_str(), 0600), 0);
    // A folder named system.reg, a dangling link and unparsable YAML are three more ways a
    // candidate can fail to read.
    dir.make_folder(home / "Games/folder/system.reg");
    fs::create_symlink("nowhere", home / "Games/dangling");
    dir.write_file(home / ".config/lutris/system.yml", "system:\n  game_path: [unclosed\n");
    const auto prefix = make_prefix(".local/share/bottles/bottles/wow", std::nullopt);
    const auto installation = add_launcher(prefix / "drive_c/Program Files/World of Warcraft");

    expect_found(*found(), installation);
}

// The .wine prefix has the launcher, yet Windows and Darwin must not find it. Darwin's own install
// folder is set to elsewhere, which is empty.
TEST_F(WineDiscovery, OnlyLinuxLooksIntoPrefixes) {
    add_launcher(make_prefix(".wine", std::nullopt) /
                 "drive_c/Program Files (x86)/World of Warcraft");
    for (const std::string os : {"Windows", "Darwin"}) {
        auto core_options = options(os);
        core_options.macos_install_folder = elsewhere;
        fs::remove_all(config_dir());
        auto core = start(core_options);
        core->find_wow();
        EXPECT_FALSE(core->wow_path) << os;
    }
}

// The stored wowpath is taken and logged as "Using" without a search, even though it does not
// exist and .wine holds a launcher; wow_path stays unset.
TEST_F(WineDiscovery, StoredPathIsUsedWithoutSearching) {
    add_launcher(make_prefix(".wine", std::nullopt) /
                 "drive_c/Program Files (x86)/World of Warcraft");
    const auto gone = (dir.path() / "gone").string();
    write_config("[Main]\nwowpath = " + gone + "\n");
    auto core = start("Linux");
    core->find_wow();
    EXPECT_EQ(log(), std::vector<std::string>{"[INFO] Using WoW installation: " + gone});
    EXPECT_FALSE(core->wow_path);
}

}  // namespace
