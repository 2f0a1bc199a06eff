// The entries that start the program with the system and list it in the applications menu, on
// Linux and (by its name) macOS, written into a temporary home folder. Each entry is read back
// the way the system reads it: a desktop entry by the rules of the Desktop Entry format, a
// property list by Python's plistlib.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/system_entries.h"
#include "core/system_entry.h"
#include "platform/platform.h"
#include "support/folder_tree.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Written into the icon file and compared byte for byte, so its content only has to be distinct.
constexpr std::string_view icon = "\x89PNG\r\n\x1a\n the program's icon";

// The arguments a desktop runs for the Exec key of the desktop entry `content`: the string
// escapes undone first, then the argument quoting, then the field codes (only "%%" may occur).
// Anything the format does not allow fails the test and gives nothing.
std::optional<std::vector<std::string>> exec_arguments(const std::string& content) {
    // The key is searched after a newline, so an Exec key on an entry's first line would not be
    // found. The value runs to the next newline, or to the end of the content if there is none.
    const auto at = content.find("\nExec=");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no Exec line in\n" << content;
        return std::nullopt;
    }
    const auto start = at + 6;
    const std::string raw = content.substr(start, content.find('\n', start) - start);
    // The first pass undoes the format's string escapes; any other character after a backslash
    // fails. Worked case: a path with one backslash must appear as four in the file. This pass
    // turns them into two, and the quoting pass below turns those into one.
    const std::map<char, char> string_escapes{
        {'s', ' '}, {'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'\\', '\\'}};
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            value += raw[i];
        } else if (i + 1 < raw.size() && string_escapes.contains(raw[i + 1])) {
            value += string_escapes.at(raw[++i]);
        } else {
            ADD_FAILURE() << "a bad string escape in " << raw;
            return std::nullopt;
        }
    }
    // current stays nullopt between arguments and becomes a string once anything, even a pair of
    // quotes, starts one. This way "" still yields an empty argument, while runs of blanks yield
    // none.
    std::vector<std::string> arguments;
    std::optional<std::string> current;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Inside quotes, a backslash may only escape a double quote, a backtick, a dollar sign or
        // another backslash.
        if (quoted && c == '\\') {
            if (i + 1 == value.size() ||
                std::string_view("\"`$\\").find(value[i + 1]) == std::string_view::npos) {
                ADD_FAILURE() << "a bad escape inside quotes in " << value;
                return std::nullopt;
            }
            *current += value[++i];
        } else if (quoted && (c == '$' || c == '`')) {
            ADD_FAILURE() << "an unescaped " << c << " inside quotes in " << value;
            return std::nullopt;
        } else if (c == '"') {
            quoted = !quoted;
            current = current.value_or("");
        } else if (!quoted && c == ' ') {
            if (current) {
                arguments.push_back(*current);
            }
            current.reset();
        } else if (!quoted &&
                   std::string_view("\t\n'\\><~|&;$*?#()`").find(c) != std::string_view::npos) {
            ADD_FAILURE() << "a reserved character outside quotes in " << value;
            return std::nullopt;
        } else if (c == '%') {
            if (i + 1 == value.size() || value[i + 1] != '%') {
                ADD_FAILURE() << "a field code in " << value;
                return std::nullopt;
            }
            current = current.value_or("") + '%';
            ++i;
        } else {
            current = current.value_or("") + c;
        }
    }
    if (quoted) {
        ADD_FAILURE() << "an unclosed quote in " << value;
        return std::nullopt;
    }
    if (current) {
        arguments.push_back(*current);
    }
    return arguments;
}

std::string content(const fs::path& file) {
    return file_content(file);
}

class LinuxEntries : public testing::Test {
  protected:
    // Builds the system entries for "Linux" with the temporary home. The environment lookup
    // answers from the map, and any name not in it reads as unset.
    SystemEntries entries(std::map<std::string, std::string> env = {}) const {
        return SystemEntries(
            {"Linux", home_.path(), [env](const std::string& name) -> std::optional<std::string> {
                 if (const auto found = env.find(name); found != env.end()) {
                     return found->second;
                 }
                 return std::nullopt;
             }});
    }
    // These three paths are where the entries and icon go when no XDG folder overrides the home's
    // defaults.
    fs::path autostart() const {
        return home_.path() / ".config" / "autostart" / "quelm-client.desktop";
    }
    fs::path menu() const {
        return home_.path() / ".local" / "share" / "applications" / "quelm-client.desktop";
    }
    fs::path icon_file() const {
        return home_.path() / ".local/share/icons/hicolor/256x256/apps/quelm-client.png";
    }
    // Maps what lies under the home to its content, so comparing two trees shows any file written,
    // changed or left behind.
    std::map<std::string, std::string> tree() const { return folder_tree(home_.path()); }

    TempDir home_;
};

struct PathCase {
    const char* label;
    const char* path;
};

void PrintTo(const PathCase& row, std::ostream* out) {
    *out << row.label;
}

class LinuxExecQuoting : public LinuxEntries, public testing::WithParamInterface<PathCase> {};

// Each path must come back as one single argument. The autostart entry adds "--minimized" and the
// menu entry adds nothing. repair with the same path and icon must report that nothing changed.
TEST_P(LinuxExecQuoting, BothEntriesRunThePathItself) {
    const fs::path executable = platform::path_from_utf8(GetParam().path);
    auto system = entries();
    system.set_start_with_system(true, executable);
    system.set_in_applications_menu(true, executable, icon);

    EXPECT_EQ(exec_arguments(content(autostart())),
              (std::vector<std::string>{GetParam().path, "--minimized"}));
    EXPECT_EQ(exec_arguments(content(menu())), std::vector<std::string>{GetParam().path});
    EXPECT_EQ(content(icon_file()), icon);
    EXPECT_TRUE(system.starts_with_system());
    EXPECT_TRUE(system.in_applications_menu());
    EXPECT_FALSE(system.repair(executable, icon));
}

// Each path holds characters that the Exec quoting, the string escapes or the field codes treat
// specially. The percent case in particular holds text that looks like field codes, which must be
// written as "%%".
INSTANTIATE_TEST_SUITE_P(
    Paths, LinuxExecQuoting,
    testing::Values(PathCase{"plain", "/opt/quelm/quelm-client"},
                    PathCase{"blanks", "/home/player/Quelm Client/quelm client"},
                    PathCase{"double_quote", "/home/player/the \"best\"/quelm-client"},
                    PathCase{"backslash", "/home/player/back\\slash\\/quelm-client"},
                    PathCase{"dollar", "/home/player/$HOME/$(id)/quelm-client"},
                    PathCase{"backtick", "/home/player/`id`/quelm-client"},
                    PathCase{"percent", "/home/player/100%/%u %f %%/quelm-client"},
                    PathCase{"single_quote_and_others", "/home/player/it's ~ <a>|b&c;d*?#(e)=f"},
                    PathCase{"non_ascii",
                             "/home/j\xC3\xB6rg/\xE6\x97\xA5\xE6\x9C\xAC/quelm-client"},
                    PathCase{"all_together", "/tmp/a \\\"$`%\\s\\n/quelm-client"}),
    [](const auto& info) { return std::string(info.param.label); });

// The test takes these paths as ones no desktop entry can hold. Both calls must throw before
// anything is written, so the home's tree is unchanged after each one.
TEST_F(LinuxEntries, PathsNoDesktopEntryCanHoldAreRefusedAndNothingIsWritten) {
    for (const char* path :
         {"/home/player/line\nbreak/quelm-client", "/home/player/return\r/quelm-client",
          "/home/player/tab\t/quelm-client", "/home/player/latin1-\xE9/quelm-client"}) {
        SCOPED_TRACE(path);
        const auto before = tree();
        auto system = entries();
        EXPECT_THROW(system.set_start_with_system(true, path), SystemEntryError);
        EXPECT_THROW(system.set_in_applications_menu(true, path, icon), SystemEntryError);
        EXPECT_EQ(tree(), before);
    }
}

// Other programs' files sit in the same folders. Turning both entries on adds exactly three files:
// the autostart entry, the menu entry and the icon. Turning them off removes all three, the icon
// included, and leaves the other files alone.
TEST_F(LinuxEntries, OnThenOffLeavesTheFoldersAsTheyWere) {
    home_.write_file(".config/autostart/other.desktop", "[Desktop Entry]\nExec=other\n");
    home_.write_file(".local/share/applications/other.desktop", "[Desktop Entry]\nExec=x\n");
    home_.write_file(".local/share/icons/hicolor/256x256/apps/other.png", "other picture");
    const auto before = tree();
    auto system = entries();

    system.set_start_with_system(true, "/opt/quelm/quelm-client");
    system.set_in_applications_menu(true, "/opt/quelm/quelm-client", icon);
    EXPECT_EQ(tree().size(), before.size() + 3);
    system.set_start_with_system(false, "/opt/quelm/quelm-client");
    system.set_in_applications_menu(false, "/opt/quelm/quelm-client", icon);

    EXPECT_EQ(tree(), before);
    EXPECT_FALSE(system.starts_with_system());
    EXPECT_FALSE(system.in_applications_menu());
    // Off again, with nothing there, changes nothing.
    system.set_start_with_system(false, "/opt/quelm/quelm-client");
    system.set_in_applications_menu(false, "/opt/quelm/quelm-client", icon);
    EXPECT_EQ(tree(), before);
}

// Both files sit at our paths, but the marker appears once as a comment and once in another group.
// The test therefore needs the marker as a key of the [Desktop Entry] group before a file counts
// as ours. Files that are not ours are never reported, overwritten, removed or repaired.
TEST_F(LinuxEntries, AFileOfTheSameNameThatIsNotOursIsNeverChanged) {
    home_.write_file(".config/autostart/quelm-client.desktop",
                     "[Desktop Entry]\nExec=quelm-client\n# X-Quelm-Client=true\n");
    home_.write_file(".local/share/applications/quelm-client.desktop",
                     "[Desktop Entry]\nExec=quelm-client\n[Other]\nX-Quelm-Client=true\n");
    const auto before = tree();
    auto system = entries();

    EXPECT_FALSE(system.starts_with_system());
    EXPECT_FALSE(system.in_applications_menu());
    EXPECT_THROW(system.set_start_with_system(true, "/opt/q"), SystemEntryError);
    EXPECT_THROW(system.set_in_applications_menu(true, "/opt/q", icon), SystemEntryError);
    system.set_start_with_system(false, "/opt/q");
    system.set_in_applications_menu(false, "/opt/q", icon);
    EXPECT_FALSE(system.repair("/opt/q", icon));
    EXPECT_EQ(tree(), before);
}

// Absolute XDG_CONFIG_HOME and XDG_DATA_HOME move the entries and the icon there. A relative or
// empty value is ignored and the home's default folders are used. That is why starts_with_system
// is false at first: nothing is in the default places yet.
TEST_F(LinuxEntries, AbsoluteXdgFoldersAreHonouredOthersIgnored) {
    const fs::path config = home_.path() / "elsewhere" / "config";
    const fs::path data = home_.path() / "elsewhere" / "data";
    auto system = entries({{"XDG_CONFIG_HOME", platform::path_to_utf8(config)},
                           {"XDG_DATA_HOME", platform::path_to_utf8(data)}});
    system.set_start_with_system(true, "/opt/q");
    system.set_in_applications_menu(true, "/opt/q", icon);
    EXPECT_TRUE(fs::exists(config / "autostart" / "quelm-client.desktop"));
    EXPECT_TRUE(fs::exists(data / "applications" / "quelm-client.desktop"));
    EXPECT_TRUE(fs::exists(data / "icons/hicolor/256x256/apps/quelm-client.png"));

    auto relative = entries({{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", ""}});
    EXPECT_FALSE(relative.starts_with_system());
    relative.set_start_with_system(true, "/opt/q");
    relative.set_in_applications_menu(true, "/opt/q", icon);
    EXPECT_TRUE(fs::exists(autostart()));
    EXPECT_TRUE(fs::exists(menu()));
}

// repair compares the entries with the given path. With the same path it returns false and
// rewrites nothing. With a new path it rewrites the Exec lines, returns true and keeps keys that a
// desktop added.
TEST_F(LinuxEntries, AMovedProgramRepairsItsEntriesAndKeepsWhatTheDesktopAdded) {
    auto system = entries();
    system.set_start_with_system(true, "/old place/quelm-client");
    system.set_in_applications_menu(true, "/old place/quelm-client", icon);
    // A desktop's start-up settings add their own keys to the entry.
    write_file(autostart(), content(autostart()) + "X-GNOME-Autostart-Delay=5\n");
    const auto before = tree();

    EXPECT_FALSE(system.repair("/old place/quelm-client", icon));
    EXPECT_EQ(tree(), before);
    // Comparing the file's identity as well as its bytes catches a rewrite that wrote the same
    // content again.
    const auto identity = platform::file_identity(autostart());
    EXPECT_FALSE(system.repair("/old place/quelm-client", icon));
    EXPECT_EQ(platform::file_identity(autostart()), identity)
        << "an entry up to date was rewritten";

    EXPECT_TRUE(system.repair("/new place/quelm-client", icon));
    EXPECT_EQ(exec_arguments(content(autostart())),
              (std::vector<std::string>{"/new place/quelm-client", "--minimized"}));
    EXPECT_EQ(exec_arguments(content(menu())), std::vector<std::string>{"/new place/quelm-client"});
    EXPECT_NE(content(autostart()).find("\nX-GNOME-Autostart-Delay=5\n"), std::string::npos);
    EXPECT_FALSE(system.repair("/new place/quelm-client", icon));
}

// repair never creates an entry that is not there: on an empty home it returns false and writes
// nothing. Once the menu entry exists, repair puts back a missing icon and replaces one whose
// bytes differ. Even then, no autostart entry appears.
TEST_F(LinuxEntries, RepairPutsBackAMissingOrOldIconAndWritesNoEntryThatIsNotThere) {
    auto system = entries();
    EXPECT_FALSE(system.repair("/opt/q", icon));
    EXPECT_TRUE(tree().empty());

    system.set_in_applications_menu(true, "/opt/q", icon);
    fs::remove(icon_file());
    EXPECT_TRUE(system.repair("/opt/q", icon));
    EXPECT_EQ(content(icon_file()), icon);
    EXPECT_TRUE(system.repair("/opt/q", "a newer icon"));
    EXPECT_EQ(content(icon_file()), "a newer icon");
    EXPECT_FALSE(fs::exists(autostart()));
}

// Files placed where the entry folders must be make both calls fail with SystemEntryError. The
// menu failure's message names the applications menu entry, and the tree stays as it was.
TEST_F(LinuxEntries, AFailedWriteLeavesNothingHalfWritten) {
    auto system = entries();
    // A file where a folder must be.
    home_.write_file(".local/share/applications", "not a folder");
    home_.write_file(".config/autostart", "not a folder");
    auto before = tree();
    try {
        system.set_in_applications_menu(true, "/opt/q", icon);
        ADD_FAILURE() << "no failure";
    } catch (const SystemEntryError& failure) {
        EXPECT_NE(std::string(failure.what()).find("could not write the applications menu entry"),
                  std::string::npos)
            << failure.what();
    }
    EXPECT_THROW(system.set_start_with_system(true, "/opt/q"), SystemEntryError);
    EXPECT_EQ(tree(), before);

    // The icon is written, then the entry cannot be (a folder where its temporary file goes):
    // the icon goes again.
    fs::remove(home_.path() / ".local/share/applications");
    home_.make_folder(".local/share/applications/quelm-client.desktop.tmp");
    home_.make_folder(".local/share/icons/hicolor/256x256/apps");
    before = tree();
    EXPECT_THROW(system.set_in_applications_menu(true, "/opt/q", icon), SystemEntryError);
    EXPECT_EQ(tree(), before);
}

// What Python's plistlib reads from the property list `file`.
nlohmann::json parsed_plist(const TempDir& temp, const fs::path& file) {
    const auto output = temp.path() / "plist.json";
    const auto status = platform::run_program(
        {"python3", "-c",
         "import json, plistlib, sys\n"
         "json.dump(plistlib.load(open(sys.argv[1], 'rb')), open(sys.argv[2], 'w'))",
         platform::path_to_utf8(file), platform::path_to_utf8(output)});
    if (status != 0) {
        ADD_FAILURE() << "plistlib cannot read " << file;
        return {};
    }
    return nlohmann::json::parse(file_content(output));
}

// The path holds "&", "<", ">" and "]]>", so it only parses back intact if the property list
// escapes them. The parsed list must hold exactly these three keys. repair with a new path
// rewrites the first argument. Turning the entry off removes the file but keeps the LaunchAgents
// folder, and a path with a line break throws without writing a file.
TEST(MacOSEntries, TheLaunchAgentStartsThePathMinimizedAndIsRepairedAndRemoved) {
    const TempDir home;
    const TempDir scratch;
    SystemEntries system({"Darwin", home.path(), nullptr});
    const fs::path agent = home.path() / "Library/LaunchAgents/com.quelm.QuelmClient.plist";
    const std::string path =
        "/Applications/R&D <test>/Quelm Client.app/Contents/MacOS/\xC3\xA9 ]]>";

    system.set_start_with_system(true, platform::path_from_utf8(path));
    EXPECT_EQ(parsed_plist(scratch, agent),
              (nlohmann::json{{"Label", "com.quelm.QuelmClient"},
                              {"ProgramArguments", {path, "--minimized"}},
                              {"RunAtLoad", true}}));
    EXPECT_TRUE(system.starts_with_system());
    EXPECT_FALSE(system.repair(platform::path_from_utf8(path), {}));

    EXPECT_TRUE(system.repair("/Applications/Quelm Client.app/Contents/MacOS/Quelm Client", {}));
    EXPECT_EQ(parsed_plist(scratch, agent)["ProgramArguments"][0],
              "/Applications/Quelm Client.app/Contents/MacOS/Quelm Client");

    system.set_start_with_system(false, "/x");
    EXPECT_FALSE(fs::exists(agent));
    EXPECT_TRUE(fs::exists(agent.parent_path()));
    EXPECT_THROW(system.set_start_with_system(true, "/Applications/line\nbreak"), SystemEntryError);
    EXPECT_FALSE(fs::exists(agent));
}

// A property list at our path that is not ours is neither reported nor changed, and turning it on
// throws. On Darwin there is no applications menu: adding to it throws, and removing from it does
// nothing. The final count shows neither call added anything under the home.
TEST(MacOSEntries, AForeignLaunchAgentStaysAndThereIsNoMenuToAddTo) {
    const TempDir home;
    const auto agent = home.write_file("Library/LaunchAgents/com.quelm.QuelmClient.plist",
                                       "<?xml version=\"1.0\"?><plist><dict/></plist>\n");
    SystemEntries system({"Darwin", home.path(), nullptr});
    EXPECT_FALSE(system.starts_with_system());
    EXPECT_THROW(system.set_start_with_system(true, "/x"), SystemEntryError);
    system.set_start_with_system(false, "/x");
    EXPECT_EQ(file_content(agent), "<?xml version=\"1.0\"?><plist><dict/></plist>\n");

    EXPECT_FALSE(system.has_applications_menu());
    EXPECT_FALSE(system.in_applications_menu());
    EXPECT_THROW(system.set_in_applications_menu(true, "/x", icon), SystemEntryError);
    system.set_in_applications_menu(false, "/x", icon);
    EXPECT_EQ(folder_tree(home.path()).size(), 3);
}

// How Windows splits a command line: the program's name runs to the next double quote, with no
// escapes; the arguments after it are separated by blanks.
std::vector<std::string> windows_arguments(const std::string& command) {
    if (!command.starts_with('"')) {
        return {};
    }
    const auto end = command.find('"', 1);
    std::vector<std::string> arguments{command.substr(1, end - 1)};
    std::string rest = command.substr(end + 1);
    // Skips each run of blanks; an argument ends at the next blank or at the end of the text.
    for (std::size_t start = rest.find_first_not_of(' '); start != std::string::npos;
         start = rest.find_first_not_of(' ', start)) {
        const auto stop = std::min(rest.find(' ', start), rest.size());
        arguments.push_back(rest.substr(start, stop - start));
        start = stop;
    }
    return arguments;
}

// Paths with blanks, "%", "&", "^", "$", non-ASCII bytes and a UNC share must come back as the
// program's name followed by "--minimized". Since the name ends at the next double quote, a path
// holding one cannot be written and must throw.
TEST(WindowsRunCommand, StartsThePathItselfMinimized) {
    for (const char* path : {"C:\\Games\\Quelm Client\\QuelmClient.exe",
                             "D:\\Jeux\\caf\xC3\xA9 \xE6\x97\xA5\\100% & ^ $x\\QuelmClient.exe",
                             "\\\\server\\share\\a b\\QuelmClient.exe"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(windows_arguments(windows_run_command(platform::path_from_utf8(path))),
                  (std::vector<std::string>{path, "--minimized"}));
    }
    EXPECT_EQ(windows_run_command("C:\\Games\\Quelm Client\\QuelmClient.exe"),
              "\"C:\\Games\\Quelm Client\\QuelmClient.exe\" --minimized");
    EXPECT_THROW(windows_run_command("C:\\a\"b\\QuelmClient.exe"), SystemEntryError);
}

}  // namespace
