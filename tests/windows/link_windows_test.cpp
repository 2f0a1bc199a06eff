// platform::is_link on Windows. std::filesystem of mingw-w64 follows every link (its
// symlink_status reports the target), so code that must not follow links asks this instead.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "windows/support/directory_link.h"

namespace fs = std::filesystem;

TEST(WindowsLinks, LinkIsToldApartFromWhatItLeadsTo) {
    const TempDir temp;
    const fs::path target = temp.make_folder("devrepo");
    const fs::path file = temp.write_file("devrepo/Tavro.lua", "x");
    const fs::path addons = temp.make_folder("AddOns");
    const DirectoryLink link(target, addons / "Tavro");
    if (!link.made()) {
        GTEST_SKIP() << "this system does not let the test make a directory link";
    }

    EXPECT_TRUE(platform::is_link(addons / "Tavro"));
    EXPECT_FALSE(platform::is_link(target));
    EXPECT_FALSE(platform::is_link(file));
    EXPECT_FALSE(platform::is_link(addons / "Tavro" / "Tavro.lua"));
    EXPECT_FALSE(platform::is_link(addons / "missing"));
}
