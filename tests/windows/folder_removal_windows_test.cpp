// Folder removal on Windows, where std::filesystem of mingw-w64 follows every link: a link inside
// an addon folder, or an addon folder that is itself a link to a developer's working copy, must
// not cost the files it leads to.
#include "archive/folder_removal.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "windows/support/directory_link.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// Every name below `folder` ("<folder>" for a folder, else the file's size); for trees that hold
// no links, which this listing would follow.
Tree plain_tree(const fs::path& folder) {
    Tree tree;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        tree[platform::path_to_utf8(it->path().lexically_relative(folder))] =
            it->is_directory() ? "<folder>" : std::to_string(it->file_size());
    }
    return tree;
}

class WindowsFolderRemoval : public ::testing::Test {
  protected:
    void SetUp() override {
        temp.write_file("devrepo/Tavro.lua", "lua");
        temp.write_file("devrepo/Media/logo.tga", "tga");
        temp.write_file("AddOns/Tavro/Tavro.toc", "toc");
        temp.write_file("AddOns/Tavro/sub/more/b.lua", "b");
        developer_tree = plain_tree(devrepo);
    }

    const TempDir temp;
    const fs::path devrepo = temp.path() / "devrepo";
    const fs::path addons = temp.path() / "AddOns";
    Tree developer_tree;
};

TEST_F(WindowsFolderRemoval, LinkBelowTheFolderIsNotFollowed) {
    const DirectoryLink link(devrepo, addons / "Tavro" / "sub" / "Shared");
    if (!link.made()) {
        GTEST_SKIP() << "this system does not let the test make a directory link";
    }

    remove_folder(addons / "Tavro");

    EXPECT_EQ(plain_tree(devrepo), developer_tree);
    if (link.through_wine()) {
        // Only the link stays, which wine cannot remove from the Windows side.
        EXPECT_TRUE(platform::is_link(addons / "Tavro" / "sub" / "Shared"));
        EXPECT_FALSE(fs::exists(addons / "Tavro" / "Tavro.toc"));
        EXPECT_FALSE(fs::exists(addons / "Tavro" / "sub" / "more"));
    } else {
        EXPECT_FALSE(fs::exists(addons / "Tavro"));
    }
}

TEST_F(WindowsFolderRemoval, FolderThatIsALinkStays) {
    const DirectoryLink link(devrepo, addons / "TavroDev");
    if (!link.made()) {
        GTEST_SKIP() << "this system does not let the test make a directory link";
    }

    remove_folder(addons / "TavroDev");

    EXPECT_TRUE(platform::is_link(addons / "TavroDev"));
    EXPECT_EQ(plain_tree(devrepo), developer_tree);
}

}  // namespace
