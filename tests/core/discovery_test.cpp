/*
 * Tests how QuelmClient finds the game installation and lists its client flavors. Discovery builds
 * an installation folder under the temporary folder, and the tests add launchers and flavor
 * folders to it. They then call find_wow with the OS name set to Linux, Darwin or Windows, or call
 * set_wow_path or installation_at_or_above, and check wow_path, the log lines and the saved
 * config.ini. ParseClients adds a fixed set of flavor folders, some of them deliberately invalid,
 * plus one addon. It then runs parse_clients with and without the PTRSupport setting.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "core/core_fixture.h"
#include "support/scoped_current_path.h"

namespace fs = std::filesystem;

namespace {

// The Windows-style launcher is written as a small file, while the bundle form is created as a
// folder.
const std::string exe_launcher = "World of Warcraft Launcher.exe";
const std::string app_launcher = "World of Warcraft Launcher.app";

class Discovery : public CoreFixture {
  protected:
    // Runs after the base fixture and the ScopedEnv members are built, so the temporary folder
    // already exists.
    Discovery() { install = dir.make_folder("Games/World of Warcraft"); }

    void add_launcher(const std::string& name = exe_launcher) const {
        if (name == app_launcher) {
            dir.make_folder(install / name / "Contents");  // a bundle is a folder
        } else {
            dir.write_file(install / name, "MZ");
        }
    }
    void add_flavor(const std::string& folder) const {
        dir.make_folder(install / folder / "Interface" / "AddOns");
    }
    // Keeps the order of wow_clients, so comparisons with listing_order also check that clients
    // follow the file system's listing order.
    static std::vector<std::string> flavors(const QuelmClient& core) {
        std::vector<std::string> result;
        for (const auto& client : core.wow_clients) {
            result.push_back(client->client_flavor);
        }
        return result;
    }
    // The entries of the installation in the file system's own order, kept when `keep` holds.
    std::vector<std::string> listing_order(const std::set<std::string>& keep) const {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(install)) {
            const auto name = entry.path().filename().string();
            if (keep.contains(name)) {
                // Drops the first and last character, so "_retail_" becomes "retail" and "_xptr"
                // becomes "xpt", matching client_flavor.
                result.push_back(name.substr(1, name.size() - 2));
            }
        }
        return result;
    }

    fs::path install;
    // The search of Wine prefixes on Linux reads these; nothing of the real home may count.
    ScopedEnv empty_home{"HOME", dir.make_folder("home").string()};
    ScopedEnv no_wineprefix{"WINEPREFIX", std::nullopt};
};

TEST_F(Discovery, LinuxFindsTheWorkingFolder) {
    add_launcher();
    const ScopedCurrentPath inside(install);
    auto core = start("Linux");
    core->find_wow();

    // The log reports the working folder as ".", while wow_path and the config hold its absolute
    // form.
    EXPECT_EQ(log(), (std::vector<std::string>{"[INFO] Found WoW installation: ."}));
    ASSERT_TRUE(core->wow_path);
    EXPECT_EQ(*core->wow_path, fs::current_path());
    EXPECT_EQ(core->config.get("Main", "WowPath"), fs::current_path().string());
    // The key is saved in lower case with Linux line endings.
    EXPECT_NE(config_text().find("\nwowpath = " + fs::current_path().string() + "\n"),
              std::string::npos);
}

TEST_F(Discovery, NoLauncherAtTheCandidateChangesNothing) {
    for (const std::string os : {"Linux", "Darwin"}) {
        fs::remove_all(install / exe_launcher);
        fs::remove_all(install / app_launcher);
        // Removing the configuration folder also removes log.txt, so the second OS starts with an
        // empty log and no stored path.
        fs::remove_all(config_dir());
        // Linux gets only the bundle and Darwin only the .exe, so neither candidate has the
        // launcher its system looks for.
        add_launcher(os == "Darwin" ? exe_launcher : app_launcher);  // the other system's
        const ScopedCurrentPath inside(install);
        auto core_options = options(os);
        // Points the Darwin candidate at the installation, so both systems search exactly where
        // the wrong launcher sits.
        core_options.macos_install_folder = install;
        auto core = start(core_options);
        // Taken after start, so any file the constructor writes is part of the baseline and only
        // find_wow's changes would show.
        const auto before = config_text();
        core->find_wow();
        EXPECT_TRUE(log().empty()) << os;
        EXPECT_FALSE(core->wow_path) << os;
        EXPECT_EQ(config_text(), before) << os;
    }
}

TEST_F(Discovery, DarwinFindsTheApplicationsFolder) {
    add_launcher(app_launcher);
    auto core_options = options("Darwin");
    // The trailing separator given here is gone in wow_path and in the log line.
    core_options.macos_install_folder = install.string() + "/";
    auto core = start(core_options);
    core->find_wow();

    EXPECT_EQ(log(),
              (std::vector<std::string>{"[INFO] Found WoW installation: " + install.string()}));
    EXPECT_EQ(core->wow_path, install);
    EXPECT_EQ(core->config.get("Main", "WowPath"), install.string());
}

TEST_F(Discovery, WindowsFindsTheParentOfTheRegistryFolder) {
    add_launcher();
    add_flavor("_retail_");
    // Exercises the symbolic link case: the link is resolved to _retail_ before its parent is
    // taken, so the result is install rather than the temporary folder.
    fs::create_symlink(install / "_retail_", dir.path() / "retail-link");
    for (const auto& value :
         {(install / "_retail_").string() + "/", (dir.path() / "retail-link").string()}) {
        // Without this, the path stored by the previous iteration would be used, and the registry
        // would not be asked.
        fs::remove(config_file());
        std::vector<std::pair<std::string, std::string>> asked;
        auto core_options = options("Windows");
        core_options.read_registry = [&](const std::string& key, const std::string& name) {
            asked.emplace_back(key, name);
            return std::optional<std::string>(value);
        };
        auto core = start(core_options);
        core->find_wow();

        // Exactly one registry lookup per search, with this key and value name.
        EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{
                             {"SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft",
                              "InstallPath"}}));
        EXPECT_EQ(log(),
                  (std::vector<std::string>{"[INFO] Found WoW installation: " + install.string()}))
            << value;
        EXPECT_EQ(core->wow_path, install) << value;
        // On Windows the saved config uses CRLF line endings.
        EXPECT_NE(config_text().find("wowpath = " + install.string() + "\r\n"), std::string::npos);
    }
}

TEST_F(Discovery, WindowsWithoutRegistryValueTriesTheWorkingFolder) {
    const ScopedCurrentPath inside(install);
    {
        auto core = start("Windows");
        core->find_wow();
        EXPECT_EQ(log(), (std::vector<std::string>{"[WARNING] Failed to find WoW installation."}));
        EXPECT_FALSE(core->wow_path);
    }
    add_launcher();
    auto core = start("Windows");
    core->find_wow();
    // With no registry value, the fallback to the working folder succeeds once a launcher is
    // there.
    EXPECT_EQ(log(), (std::vector<std::string>{"[WARNING] Failed to find WoW installation.",
                                               "[INFO] Found WoW installation: ."}));
    EXPECT_EQ(core->wow_path, fs::current_path());
}

TEST_F(Discovery, StoredPathIsUsedWithoutSearching) {
    add_launcher();
    const auto stored = "[Main]\nwowpath = " + install.string() + "\n";
    write_config(stored);
    auto core = start("Linux");
    core->find_wow();

    // A stored path is reported with "Using" rather than "Found".
    EXPECT_EQ(log(),
              (std::vector<std::string>{"[INFO] Using WoW installation: " + install.string()}));
    EXPECT_EQ(core->wow_path, install);
    EXPECT_EQ(config_text(), stored);  // nothing saved
}

TEST_F(Discovery, StoredPathWhoseLauncherIsGoneLeavesWowPathUnset) {
    // Even with a launcher in the working folder: the automatic search does not run.
    const auto elsewhere = dir.make_folder("Elsewhere");
    dir.write_file(elsewhere / exe_launcher, "MZ");
    const ScopedCurrentPath inside(elsewhere);
    const auto stored = "[Main]\nwowpath = " + install.string() + "\n";
    write_config(stored);
    auto core = start("Linux");
    core->find_wow();

    EXPECT_EQ(log(),
              (std::vector<std::string>{"[INFO] Using WoW installation: " + install.string()}));
    // The stored value remains in the config, but wow_path stays empty because no launcher is
    // found there.
    EXPECT_FALSE(core->wow_path);
    EXPECT_EQ(core->config.get("Main", "WowPath"), install.string());
    EXPECT_EQ(config_text(), stored);
}

TEST_F(Discovery, SetWowPathStoresTheAbsolutePath) {
    add_launcher();
    const ScopedCurrentPath inside(install.parent_path());
    auto core = start("Linux");
    // The relative path is resolved against the working folder and its trailing slash is dropped
    // before it is stored.
    core->set_wow_path("World of Warcraft/");
    EXPECT_EQ(core->wow_path, install);
    EXPECT_NE(config_text().find("wowpath = " + install.string() + "\n"), std::string::npos);
}

// Linux and macOS allow any byte but "/" in a folder name: the stored installation comes back
// unchanged at the next start, and config.ini stays UTF-8 with one line per key.
TEST_F(Discovery, AnyInstallationFolderNameIsFoundAgainAtTheNextStart) {
    // The names include line breaks, quotes, percent signs, spaces at both ends and escaped bytes.
    for (const std::string name : {"World\nof Warcraft", "WoW\r\n", "Jeux \xE9t\xE9",
                                   " blank at both ends ", "100% \"WoW\" %0A", "\xFF\n "}) {
        SCOPED_TRACE(name);
        const auto folder = dir.make_folder(name);
        dir.write_file(folder / exe_launcher, "MZ");
        // This temporary client is destroyed at the end of the statement, before the second client
        // reads the config.
        start("Linux")->set_wow_path(folder);
        const auto text = config_text();
        EXPECT_TRUE(utf8::is_valid(text)) << text;
        // The count is the same for every name, so no line break in a name can reach config.ini as
        // a raw newline.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8) << text;

        auto core = start("Linux");
        core->find_wow();
        EXPECT_EQ(core->wow_path, folder);
        // Finding the stored path again leaves the file exactly as saved.
        EXPECT_EQ(config_text(), text);
    }
}

TEST_F(Discovery, AChosenFolderInsideAnInstallationNamesTheInstallation) {
    add_launcher();
    add_flavor("_retail_");
    dir.make_folder(install / "_retail_" / "Interface" / "AddOns" / "Tavro");
    auto core = start("Linux");
    // An empty installation means no installation was found at the chosen folder or above it.
    const struct {
        fs::path chosen;
        std::optional<fs::path> installation;
    } cases[] = {
        {install, install},
        {install.string() + "/", install.string() + "/"},  // the installation itself: unchanged
        {install / "_retail_", install},
        {install / "_retail_" / "Interface" / "AddOns", install},
        {install.string() + "/_retail_/Interface/AddOns/", install},
        {install / "_retail_" / "Interface" / ".." / "Interface" / "AddOns", install},
        {install / "_retail_" / "Interface" / "AddOns" / "Tavro", std::nullopt},  // four levels
        {install.parent_path(), std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core->installation_at_or_above(c.chosen), c.installation) << c.chosen;
    }

    // A relative choice: the working folder itself stays as it is written.
    const ScopedCurrentPath inside(install / "_retail_" / "Interface");
    // "." is _retail_/Interface, which is two levels below, so it is reported as the absolute
    // installation.
    EXPECT_EQ(core->installation_at_or_above("."), install);
    EXPECT_EQ(core->installation_at_or_above("AddOns"), install);
    EXPECT_EQ(core->installation_at_or_above(".."), install);
    // "../.." is the installation itself, so like the trailing-slash case it comes back exactly as
    // written.
    EXPECT_EQ(core->installation_at_or_above("../.."), fs::path("../.."));
}

class ParseClients : public Discovery {
  protected:
    // Four folders have Interface/AddOns and start with "_", and Data has one without that prefix.
    // _classic_era_ lacks AddOns, and _anniversary_ has a file where the AddOns folder would be.
    ParseClients() {
        add_launcher();
        add_flavor("_retail_");
        add_flavor("_classic_");
        add_flavor("_test_");
        add_flavor("_xptr");
        add_flavor("Data");
        dir.make_folder(install / "_classic_era_" / "Interface");  // no AddOns
        dir.write_file(install / "_anniversary_" / "Interface" / "AddOns", "a file");
        dir.write_file(
            install / "_retail_" / "Interface" / "AddOns" / "Tavro" / "Tavro_Mainline.toc",
            "## Version: 13.74\n");
    }

    // Sets wow_path directly, so parse_clients runs without find_wow. "True" or "False" in
    // PTRSupport selects development mode.
    std::unique_ptr<QuelmClient> scanned(bool development_mode, CoreOptions core_options) {
        auto core = start(std::move(core_options));
        core->config.set("Main", "PTRSupport", development_mode ? "True" : "False");
        core->wow_path = install;
        core->parse_clients();
        return core;
    }
    std::unique_ptr<QuelmClient> scanned(bool development_mode) {
        return scanned(development_mode, options("Linux"));
    }
    // The log with the one line the retail client's own detection adds after its INFO line.
    std::vector<std::string> expected_log(const std::vector<std::string>& listed) const {
        std::vector<std::string> lines;
        for (const auto& flavor : listed) {
            lines.push_back("[INFO] Found client: " + flavor);
            if (flavor == "retail") {
                lines.push_back("[INFO] Found addon: retail Tavro 13.74");
            }
        }
        return lines;
    }
};

TEST_F(ParseClients, ListsStandardFlavorsWithAddOnsFolder) {
    const auto core = scanned(false);
    // Without development mode only retail and classic are listed. _test_, _xptr, Data and the two
    // broken folders are absent.
    const auto expected = listing_order({"_retail_", "_classic_"});
    EXPECT_EQ(flavors(*core), expected);
    EXPECT_EQ(log(), expected_log(expected));
    EXPECT_TRUE(dialogs.shown().empty());

    const auto& retail = **std::find_if(core->wow_clients.begin(), core->wow_clients.end(),
                                        [](const auto& c) { return c->client_flavor == "retail"; });
    EXPECT_EQ(retail.addon_path, install / "_retail_" / "Interface" / "AddOns");
    // The backup folder lies in the configuration folder, not in the installation.
    EXPECT_EQ(retail.backup_path, config_dir() / "Backups");
    EXPECT_EQ(retail.addons.at("Tavro"), Version::from_string("13.74"));
    // The addons map has a Quelm entry with no version, although no Quelm folder was created.
    EXPECT_EQ(retail.addons.at("Quelm"), std::nullopt);
}

TEST_F(ParseClients, DevelopmentModeAddsEveryUnderscoreFolder) {
    const auto core = scanned(true);
    const auto expected = listing_order({"_retail_", "_classic_", "_test_", "_xptr"});
    EXPECT_EQ(flavors(*core), expected);
    // Checks that "_test_" and "_xptr" are among the names that development mode brings in.
    EXPECT_NE(std::find(expected.begin(), expected.end(), "test"), expected.end());
    EXPECT_NE(std::find(expected.begin(), expected.end(), "xpt"), expected.end());
    EXPECT_EQ(log(), expected_log(expected));
}

TEST_F(ParseClients, EveryScanStartsAfresh) {
    auto core = scanned(false);
    // A copy of the list, so the old entries can be compared with those made by the next scan.
    const auto first = core->wow_clients;
    core->parse_clients();
    EXPECT_EQ(flavors(*core), listing_order({"_retail_", "_classic_"}));
    // The first entry is a new object, so nothing is reused from the previous scan.
    EXPECT_NE(core->wow_clients.front(), first.front());

    core->wow_path.reset();
    core->parse_clients();
    // With no installation, a scan clears the list instead of keeping the old clients.
    EXPECT_TRUE(core->wow_clients.empty());
}

TEST_F(ParseClients, AFileNamedLikeAFlavorIsIgnored) {
    fs::remove_all(install / "_retail_");
    dir.write_file(install / "_retail_", "not a folder");
    const auto core = scanned(false);
    // With _retail_ now a file, neither retail nor the Tavro addon line appears.
    EXPECT_EQ(flavors(*core), (std::vector<std::string>{"classic"}));
    EXPECT_EQ(log(), (std::vector<std::string>{"[INFO] Found client: classic"}));
}

TEST_F(ParseClients, FlavorWhoseAddOnsCannotBeWrittenIsLeftOut) {
    const auto locked = install / "_classic_" / "Interface" / "AddOns";
    auto core_options = options("Linux");
    // The test may run as root, whom the system lets write everywhere: the check is scripted.
    core_options.can_write = [&](const fs::path& folder) { return folder != locked; };
    const auto core = scanned(false, core_options);

    EXPECT_EQ(flavors(*core), (std::vector<std::string>{"retail"}));
    std::vector<std::string> expected;
    // Built in listing order: classic logs its "Found" line and then an error, while retail keeps
    // its usual two lines.
    for (const auto& flavor : listing_order({"_retail_", "_classic_"})) {
        if (flavor == "classic") {
            expected.push_back("[INFO] Found client: classic");
            expected.push_back("[ERROR] " + locked.string() + " is not writable.");
        } else {
            const auto lines = expected_log({flavor});
            expected.insert(expected.end(), lines.begin(), lines.end());
        }
    }
    EXPECT_EQ(log(), expected);
    // The dialog text starts with "Directory", unlike the logged error.
    EXPECT_EQ(dialogs.errors(),
              (std::vector<std::string>{"Directory " + locked.string() + " is not writable."}));
}

TEST_F(ParseClients, ReadOnlyFolderFailsTheRealAccessCheck) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write into a read-only folder";
    }
    const auto locked = install / "_classic_" / "Interface" / "AddOns";
    // Removing every write bit makes the real access check refuse the folder. The skip above
    // avoids the root case, where that check would still pass.
    fs::permissions(locked,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const auto core = scanned(false);
    EXPECT_EQ(flavors(*core), (std::vector<std::string>{"retail"}));
    EXPECT_EQ(dialogs.errors(),
              (std::vector<std::string>{"Directory " + locked.string() + " is not writable."}));
}

}  // namespace
