// The backup walk on Windows, where fs::canonical of mingw-w64 does not resolve links: a link
// back to a folder above it must still end the walk there, and a link to a folder elsewhere is
// still followed, under every path that leads to it.
#include "game/tree_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "windows/support/directory_link.h"

namespace fs = std::filesystem;

TEST(WindowsTreeWalk, LinkLoopEndsAndOtherLinksAreFollowed) {
    const TempDir temp;
    const fs::path wtf = temp.make_folder("WTF");
    temp.write_file("WTF/Config.wtf", "c");
    temp.write_file("WTF/Account/bindings-cache.wtf", "b");
    temp.write_file("WTF/Account/SavedVariables/Tavro.lua", "t");
    temp.write_file("shared/macros-cache.txt", "m");
    const DirectoryLink loop(wtf, wtf / "Account" / "loop");
    const DirectoryLink shared(temp.path() / "shared", wtf / "Account" / "Shared");
    const DirectoryLink again(temp.path() / "shared", wtf / "Account" / "SavedVariables" / "Again");
    if (!loop.made() || !shared.made() || !again.made()) {
        GTEST_SKIP() << "this system does not let the test make a directory link";
    }

    std::vector<std::string> visited;
    walk_files(wtf, [&](const fs::path& file) {
        visited.push_back(platform::path_to_utf8(file.lexically_relative(wtf)));
    });

    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<std::string>{
                           "Account\\SavedVariables\\Again\\macros-cache.txt",
                           "Account\\SavedVariables\\Tavro.lua",
                           "Account\\Shared\\macros-cache.txt",
                           "Account\\bindings-cache.wtf",
                           "Config.wtf",
                       }));
}
