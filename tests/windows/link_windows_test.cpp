// platform::is_link and platform::file_identity on Windows. std::filesystem of mingw-w64 follows
// every link (its symlink_status reports the target) and its canonical resolves none, so code
// that must tell links or their targets apart asks these instead.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "windows/support/directory_link.h"

namespace fs = std::filesystem;

// Only the link itself counts as a link: not the folder it leads to, not a file reached through
// it, and not a missing path, which gives false rather than an error.
TEST(WindowsLinks, LinkIsToldApartFromWhatItLeadsTo) {
    const TempDir temp;
    const fs::path target = temp.make_folder("devrepo");
    const fs::path file = temp.write_file("devrepo/Tavro.lua", "x");
    const fs::path addons = temp.make_folder("AddOns");
    const DirectoryLink link(target, addons / "Tavro");
    // The system can refuse to make a directory link, so the test is skipped then instead of
    // failing on a link it could not make.
    if (!link.made()) {
        GTEST_SKIP() << "this system does not let the test make a directory link";
    }

    EXPECT_TRUE(platform::is_link(addons / "Tavro"));
    EXPECT_FALSE(platform::is_link(target));
    EXPECT_FALSE(platform::is_link(file));
    EXPECT_FALSE(platform::is_link(addons / "Tavro" / "Tavro.lua"));
    EXPECT_FALSE(platform::is_link(addons / "missing"));
}

TEST(WindowsLinks, FileIdentityIsThatOfWhatTheLinkLeadsTo) {
    const TempDir temp;
    const fs::path target = temp.make_folder("WTF");
    const fs::path file = temp.write_file("WTF/Config.wtf", "c");
    const fs::path other = temp.make_folder("Backups");
    const fs::path account = temp.make_folder("Account");
    const DirectoryLink link(target, account / "loop");
    if (!link.made()) {
        GTEST_SKIP() << "this system does not let the test make a directory link";
    }

    // A link has the identity of the folder it leads to, and a file reached through the link has
    // the identity of the file itself. A sibling folder or the link's own parent has another
    // identity, and a missing path has none.
    const auto identity = platform::file_identity(target);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(platform::file_identity(account / "loop"), identity);
    EXPECT_EQ(platform::file_identity(account / "loop" / "Config.wtf"),
              platform::file_identity(file));
    EXPECT_NE(platform::file_identity(other), identity);
    EXPECT_NE(platform::file_identity(account), identity);
    EXPECT_EQ(platform::file_identity(temp.path() / "missing"), std::nullopt);
}

TEST(WindowsLinks, LinkDestinationIsWhatTheLinkLeadsTo) {
    const TempDir temp;
    const fs::path target = temp.make_folder("devrepo");
    const fs::path addons = temp.make_folder("AddOns");
    const DirectoryLink link(target, addons / "Tavro");
    if (!link.made()) {
        GTEST_SKIP() << "this system does not let the test make a directory link";
    }

    // The destination is compared with the target by identity, not as a path, so the test holds
    // however the returned path is spelled; it must not be a link itself.
    const auto destination = platform::link_destination(addons / "Tavro");
    EXPECT_FALSE(platform::is_link(destination)) << destination.string();
    EXPECT_EQ(platform::file_identity(destination), platform::file_identity(target))
        << destination.string();
    // A path that is not a link comes back unchanged, whether it exists or not.
    EXPECT_EQ(platform::link_destination(target), target);
    EXPECT_EQ(platform::link_destination(addons / "missing"), addons / "missing");
}
