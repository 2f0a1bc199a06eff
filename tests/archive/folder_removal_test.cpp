/*
 * Checks remove_folder against a scratch tree holding real folders, links to a folder and to a
 * file outside, a broken link, a link standing in for an add-on, and a plain file. Each test
 * compares folder_tree snapshots before and after. Any change outside the removed folder, or made
 * through a link, therefore shows as a difference.
 */
#include "archive/folder_removal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "base/file_io.h"
#include "support/folder_tree.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

class FolderRemoval : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch.write_file("outside/file.txt", "outside");
        scratch.write_file("outside/inner/deep.txt", "deep outside");
        scratch.write_file("AddOns/Tavro/Tavro.toc", "toc");
        scratch.write_file("AddOns/Tavro/sub/more/b.lua", "b");
        fs::create_symlink(outside, addons / "Tavro" / "folder_link");
        fs::create_symlink(outside / "file.txt", addons / "Tavro" / "sub" / "file_link");
        fs::create_symlink(scratch.path() / "nowhere", addons / "Tavro" / "broken_link");
        fs::create_symlink(outside, addons / "LinkedAddon");
        scratch.write_file("AddOns/Plain.txt", "plain");
    }

    // Everything outside the AddOns folder, which no removal may change.
    Tree outside_tree() const {
        Tree tree = folder_tree(scratch.path());
        std::erase_if(tree, [](const auto& entry) { return entry.first.starts_with("AddOns"); });
        return tree;
    }

    const TempDir scratch;
    // Declared after scratch, so the scratch path exists when these members are initialised.
    const fs::path addons = scratch.path() / "AddOns";
    const fs::path outside = scratch.path() / "outside";
};

TEST_F(FolderRemoval, RemovesTheTreeWithoutFollowingLinks) {
    const Tree before = outside_tree();
    remove_folder(addons / "Tavro");
    // symlink_status is used so that a leftover link, even a dangling one, would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(addons / "Tavro")));
    EXPECT_EQ(outside_tree(), before);
}

TEST_F(FolderRemoval, LeavesLinksFilesAndMissingNamesAlone) {
    const Tree before = folder_tree(scratch.path());
    // A link to a folder, a plain file and a missing name must each be left as they are, without
    // an exception.
    for (const char* name : {"LinkedAddon", "Plain.txt", "Missing"}) {
        remove_folder(addons / name);
    }
    remove_folder(addons / "Tavro" / "folder_link");
    remove_folder(addons / "Tavro" / "broken_link");
    EXPECT_EQ(folder_tree(scratch.path()), before);
}

// Root may delete anything, so the failure this shows needs an ordinary user.
TEST_F(FolderRemoval, RemovesWhatItCanPastAnError) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root can remove files from a read-only folder";
    }
    const fs::path locked = addons / "Tavro" / "sub" / "more";
    // Read and execute only: the folder can be listed, but b.lua inside it cannot be unlinked.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    remove_folder(addons / "Tavro");
    // Write permission is restored before the tree is read, and so that the TempDir can delete it
    // at the end.
    fs::permissions(locked, fs::perms::owner_all);
    // The toc and the links are gone, which shows that removal went on past the locked folder.
    EXPECT_EQ(folder_tree(addons / "Tavro"), (Tree{
                                                 {"sub", "<folder>"},
                                                 {"sub/more", "<folder>"},
                                                 {"sub/more/b.lua", "b"},
                                             }));
}

}  // namespace
