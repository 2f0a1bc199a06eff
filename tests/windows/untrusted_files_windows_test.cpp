// The Windows side of what the start's recovery of cut-short swaps reads and changes in folders
// that others could have written to: links and junctions (reparse points) are never gone
// through, only regular files of a bounded size are read, and folders this user made are its own.
#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "journal/swap_journal.h"
#include "platform/platform.h"
#include "platform/untrusted_files.h"
#include "support/temp_dir.h"
#include "windows/support/directory_link.h"

namespace fs = std::filesystem;

namespace {

std::errc refusal_of(const fs::path& path, std::size_t most) {
    try {
        platform::read_regular_file(path, most);
    } catch (const std::system_error& failure) {
        return static_cast<std::errc>(failure.code().value());
    }
    return std::errc();
}

}  // namespace

TEST(WindowsUntrustedFiles, ReadsOnlyRegularFilesUpToTheirBound) {
    const TempDir temp;
    const fs::path file = temp.write_file("journal", "0123456789");
    EXPECT_EQ(platform::read_regular_file(file, 10), "0123456789");
    EXPECT_THROW(platform::read_regular_file(file, 9), std::system_error);
    EXPECT_EQ(refusal_of(temp.make_folder("folder"), 100), std::errc::invalid_argument);
    EXPECT_THROW(platform::read_regular_file(temp.path() / "missing", 100), std::system_error);
}

TEST(WindowsUntrustedFiles, FoldersThisUserMadeAreItsOwn) {
    const TempDir temp;
    EXPECT_EQ(platform::owned_by_this_user(temp.make_folder(".quelm-update-1-1")), true);
    EXPECT_EQ(platform::owned_by_this_user(temp.path() / "missing"), std::nullopt);
}

// A journal whose undo would remove a file behind a link in the program folder is not undone.
TEST(WindowsUntrustedFiles, JournalThroughALinkIsRefusedBeforeItsUndo) {
    const TempDir temp;
    const fs::path outside = temp.make_folder("outside");
    temp.write_file("outside/keep.txt", "keep");
    const fs::path app = temp.make_folder("app");
    const fs::path program = temp.write_file("app/Quelm Client.exe", "program");
    temp.write_file("app/notes.txt", "notes");
    const DirectoryLink link(outside, app / "lib");
    if (!link.made()) {
        GTEST_SKIP() << "this system does not let the test make a directory link";
    }
    EXPECT_FALSE(platform::reached_without_links(app, app / "lib" / "keep.txt"));
    EXPECT_TRUE(platform::reached_without_links(app, app / "notes.txt"));
    EXPECT_TRUE(platform::reached_without_links(app, app / "lib"));

    const fs::path staging = temp.make_folder("app/.quelm-update-1-1");
    temp.write_file(
        "app/.quelm-update-1-1/journal",
        "quelm-update-journal 1\nlink 9:notes.txt 12:lib/keep.txt\nfolder 5:fresh\nend\n");
    temp.write_file("app/.quelm-update-1-1/progress", "0\n1\n");
    const auto journal = SwapJournal::read(staging, platform::move_file);
    EXPECT_THROW(journal.check_before_undo(program), JournalError);
}
