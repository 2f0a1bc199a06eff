/*
 * Checks the install_path helpers. These strip trailing separators and take parent folders as text
 * under Windows or POSIX rules, turn a registry value into the installation folder, and make a
 * folder path absolute. The text cases run each input through both text helpers, and the
 * file-system cases use a temporary installation and working folder.
 */
#include "core/install_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scoped_current_path.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// windows selects the separator rules, and stripped and parent are the expected results of the two
// text helpers.
struct Case {
    std::string text;
    bool windows;
    std::string stripped;
    std::string parent;
};

TEST(InstallPath, ParentAndTrailingSeparatorsOnText) {
    const std::vector<Case> cases = {
        {"D:\\Games\\World of Warcraft\\_retail_\\", true, "D:\\Games\\World of Warcraft\\_retail_",
         "D:\\Games\\World of Warcraft"},
        {"D:\\Games\\World of Warcraft\\_retail_", true, "D:\\Games\\World of Warcraft\\_retail_",
         "D:\\Games\\World of Warcraft"},
        {"C:/Program Files (x86)/World of Warcraft/_retail_//", true,
         "C:/Program Files (x86)/World of Warcraft/_retail_",
         "C:/Program Files (x86)/World of Warcraft"},
        {"D:\\Games\\\\_retail_", true, "D:\\Games\\\\_retail_", "D:\\Games"},
        {"D:\\_retail_\\", true, "D:\\_retail_", "D:\\"},
        {"D:\\", true, "D:\\", "D:\\"},
        {"\\\\server\\share\\WoW\\_retail_\\", true, "\\\\server\\share\\WoW\\_retail_",
         "\\\\server\\share\\WoW"},
        {"\\\\server\\share\\_retail_", true, "\\\\server\\share\\_retail_", "\\\\server\\share\\"},
        {"_retail_", true, "_retail_", "."},
        {"/opt/wow/_retail_/", false, "/opt/wow/_retail_", "/opt/wow"},
        {"/opt/wow\\_retail_\\", false, "/opt/wow\\_retail_\\", "/opt"},  // "\" is a letter here
        {"/_retail_", false, "/_retail_", "/"},
        {"/", false, "/", "/"},
        {"///", false, "/", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(install_path::strip_trailing_separators(c.text, c.windows), c.stripped) << c.text;
        EXPECT_EQ(install_path::parent_folder_text(c.text, c.windows), c.parent) << c.text;
    }
}

TEST(InstallPath, RegistryValueGivesTheParentOfTheResolvedFolder) {
    TempDir dir;
    const auto install = dir.make_folder("Games/World of Warcraft");
    dir.make_folder("Games/World of Warcraft/_retail_");
#ifndef _WIN32  // symbolic links
    fs::create_symlink(install / "_retail_", dir.path() / "retail-link");
#endif

    // The trailing separator is dropped before the parent is taken, giving install and not
    // _retail_.
    EXPECT_EQ(install_path::from_registry_value((install / "_retail_").string() + "/"), install);
#ifdef _WIN32
    EXPECT_EQ(install_path::from_registry_value((install / "_retail_").string() + "\\"), install);
#endif
    // A folder that does not exist is taken as written.
    EXPECT_EQ(install_path::from_registry_value((install / "gone/").string()), install);
#ifndef _WIN32
    // The link is resolved to _retail_ first, so the parent is install rather than the temporary
    // folder.
    EXPECT_EQ(install_path::from_registry_value((dir.path() / "retail-link").string()), install);
#endif
}

TEST(InstallPath, AbsoluteFolder) {
    TempDir dir;
    const auto install = dir.make_folder("World of Warcraft");
    const ScopedCurrentPath inside(install);
    const auto here = fs::current_path();
    // Empty text counts as the working folder, like ".".
    EXPECT_EQ(install_path::absolute_folder(""), here);
    EXPECT_EQ(install_path::absolute_folder("."), here);
    // The folder need not exist, and its trailing separator is dropped.
    EXPECT_EQ(install_path::absolute_folder("sub/"), here / "sub");
    EXPECT_EQ(install_path::absolute_folder(install.string() + "/"), install);
}

}  // namespace
