/*
 * Checks how the client settles on a game installation when it starts from a folder with no
 * launcher in it. The installation can be found through the InstallPath a Wine prefix's registry
 * names, picked in the folder chooser when that path leads nowhere, or picked again from the
 * settings button. Every test checks the same results: the dialogs shown, the first new log line,
 * the last wowpath in config.ini and the flavors the client lists. The fixture points HOME at a
 * temporary folder and clears WINEPREFIX, so the only prefix there is the one make_prefix writes
 * under that home.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "support/folder_tree.h"

namespace fs = std::filesystem;

namespace {

// The window started from a folder without the launcher, with a temporary home that may hold a
// Wine prefix.
class InstallationChoice : public GuiFixture {
  protected:
    // A new empty folder serves as the working folder, so any installation found has to come from
    // the prefix or from the chooser.
    InstallationChoice() { working_folder.emplace(dir.make_folder("elsewhere")); }

    // ~/.wine, whose system.reg names `install_path` (escaped as the file writes it), with the
    // drive D: linked to this test's folder.
    void make_prefix(const std::string& install_path) const {
        const auto prefix = dir.make_folder(home / ".wine");
        dir.make_folder(prefix / "drive_c" / "windows");
        dir.make_folder(prefix / "dosdevices");
        fs::create_directory_symlink(dir.path(), prefix / "dosdevices" / "d:");
        // install_path goes between the quotes exactly as given, so callers pass raw strings whose
        // backslashes are already doubled, the way the registry file writes them.
        write_file(prefix / "system.reg",
                   "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
                   "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] "
                   "1700000000\n#time=1da3f2b9c6e4a10\n\"InstallPath\"=\"" +
                       install_path + "\"\n");
    }
    // Returns an empty string when config.ini holds no wowpath entry at all.
    std::string stored_path() const {
        const auto config = file_content(config_dir() / "config.ini");
        // The last one: the defaults come first.
        const auto at = config.rfind("wowpath = ");
        // The 10 is the length of "wowpath = ". For "wowpath = /a/b\n" found at position p, the
        // result runs from p + 10 up to the newline. When no newline follows, npos − p − 10 wraps
        // to a huge count and substr takes the rest of the text.
        return at == std::string::npos ? std::string()
                                       : config.substr(at + 10, config.find('\n', at) - at - 10);
    }

    // Members are initialised in declaration order, so home has to stay above home_variable, which
    // reads it.
    fs::path home = dir.make_folder("home");
    ScopedEnv home_variable{"HOME", home.string()};
    // Unset for the whole test, so the environment the tests run in cannot bring a prefix of its
    // own.
    ScopedEnv no_wineprefix{"WINEPREFIX", std::nullopt};
};

TEST_F(InstallationChoice, AnInstallationInAWinePrefixNeedsNoChooser) {
    make_installation({"_retail_"});
    serve_catalogue("13.80", "2.5");
    // The registry names the flavor folder, with a trailing separator. The expected result is the
    // installation folder above it, reached through the D: link.
    make_prefix(R"(D:\\World of Warcraft\\_retail_\\)");
    start();

    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(log()[0], "[INFO] Found WoW installation: " + installation().string());
    EXPECT_EQ(stored_path(), installation().string());
    EXPECT_EQ(client_flavors(), std::vector<std::string>{"retail"});
    // Start-up also has to get as far as evaluating the addon status.
    EXPECT_TRUE(wait_for_log("[INFO] Quelm status: "));
}

TEST_F(InstallationChoice, WithNothingInThePrefixesTheChooserOpensAtItsFlavorFolder) {
    make_installation({"_retail_"});
    serve_catalogue("13.80", "2.5");
    // Through the D: link this path does not exist, so the prefix yields nothing and the chooser
    // has to open.
    make_prefix(R"(D:\\Gone\\_retail_\\)");
    // The answer lies three levels inside the installation. The stored path being the installation
    // root shows the choice is walked back up to it.
    dialogs.answer_folder((installation() / "_retail_" / "Interface" / "AddOns").string());
    start();

    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogs::Kind::folder);
    EXPECT_EQ(log()[0], "[INFO] WoW installation path set manually: " + installation().string());
    EXPECT_EQ(stored_path(), installation().string());
    EXPECT_EQ(client_flavors(), std::vector<std::string>{"retail"});
    EXPECT_TRUE(wait_for_log("[INFO] Quelm status: "));
}

TEST_F(InstallationChoice, AFolderInsideAnotherInstallationSelectsIt) {
    make_installation({"_retail_"});
    serve_catalogue("13.80", "2.5");
    dialogs.answer_folder(installation().string());
    start_and_evaluate();
    const fs::path other = dir.path() / "Other Game";
    // A file under the launcher's name makes `other` a second installation, with `_anniversary_`
    // as its only flavor.
    write_file(other / "World of Warcraft Launcher.exe", "MZ");
    const auto addons = dir.make_folder(other / "_anniversary_" / "Interface" / "AddOns");
    // AddOns/Tavro lies four levels below `other`, one more than the AddOns row, which is still
    // accepted.
    const auto too_deep = dir.make_folder(addons / "Tavro");

    const struct {
        const char* label;
        fs::path chosen;
        bool selects_other;
    } rows[] = {
        {"the installation itself", other, true},
        {"its flavor folder", other / "_anniversary_", true},
        {"the flavor's AddOns", addons, true},
        {"a folder four levels down", too_deep, false},
        {"a folder with no installation above", dir.make_folder("nothing here"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Back to the first installation, so that each row has something to change.
        window->core->set_wow_path(installation());
        // A fresh hook for each row, so shown() and errors() hold only what this row's click
        // produced.
        dialogs = HookedDialogs();
        dialogs.answer_folder(row.chosen.string());
        // Only the log lines the click adds are checked, because start-up has already written its
        // own.
        const auto lines_before = log().size();
        QTest::mouseClick(window->settings_button, Qt::LeftButton);

        const auto lines = log();
        const std::vector<std::string> added(lines.begin() + lines_before, lines.end());
        if (row.selects_other) {
            EXPECT_TRUE(dialogs.errors().empty());
            ASSERT_FALSE(added.empty());
            EXPECT_EQ(added[0], "[INFO] WoW installation path set manually: " + other.string());
            EXPECT_EQ(stored_path(), other.string());
            EXPECT_EQ(client_flavors(), std::vector<std::string>{"anniversary"});
        } else {
            // A rejected folder shows the error and logs a failure, while the stored path and the
            // flavors stay those of the first installation.
            EXPECT_EQ(dialogs.errors(),
                      std::vector<std::string>{
                          "The selected directory doesn't contain World of Warcraft Launcher."});
            ASSERT_FALSE(added.empty());
            EXPECT_EQ(added[0], "[ERROR] Failed to find WoW installation.");
            EXPECT_EQ(stored_path(), installation().string());
            EXPECT_EQ(client_flavors(), std::vector<std::string>{"retail"});
        }
    }
}

}  // namespace
