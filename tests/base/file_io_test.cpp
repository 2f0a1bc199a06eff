#include "base/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(FileIo, ReadsEveryByte) {
    TempDir dir;
    std::string bytes("line\r\nzero\0byte\rend\xFF", 21);
    bytes += std::string(200'000, 'x');  // more than one buffer
    const auto file = dir.write_file("data.bin", bytes);
    EXPECT_EQ(file_io::read(file), bytes);
    EXPECT_EQ(file_io::read(dir.write_file("empty")), "");
}

TEST(FileIo, ReadFailuresNameTheFile) {
    TempDir dir;
    const auto missing = dir.path() / "missing.txt";
    try {
        file_io::read(missing);
        FAIL() << "no failure";
    } catch (const std::system_error& failure) {
        EXPECT_NE(std::string(failure.what()).find(missing.string()), std::string::npos);
    }
#ifndef _WIN32
    // /proc/self/mem is a regular file that opens but cannot be read from its start, even by
    // root: the read itself fails, not the open.
    const auto unreadable = dir.path() / "unreadable";
    fs::create_symlink("/proc/self/mem", unreadable);
    try {
        file_io::read(unreadable);
        FAIL() << "no failure";
    } catch (const std::system_error& failure) {
        EXPECT_NE(std::string(failure.what()).find("cannot read"), std::string::npos)
            << failure.what();
    }
#endif
}

TEST(FileIo, WriteReplacesTheFileWhole) {
    TempDir dir;
    const auto file = dir.write_file("config.ini", "old content that is longer");
    file_io::write_atomically(file, "new");
    EXPECT_EQ(file_io::read(file), "new");
    EXPECT_FALSE(fs::exists(dir.path() / "config.ini.tmp"));
    file_io::write_atomically(dir.path() / "fresh.ini", "a\r\nb");
    EXPECT_EQ(file_io::read(dir.path() / "fresh.ini"), "a\r\nb");
}

TEST(FileIo, FailedWriteLeavesTheFileAlone) {
    TempDir dir;
    const auto file = dir.write_file("config.ini", "keep me");
    // A folder where the temporary file would go makes the write fail whoever runs the test.
    dir.make_folder("config.ini.tmp");
    EXPECT_THROW(file_io::write_atomically(file, "lost"), std::system_error);
    EXPECT_EQ(file_io::read(file), "keep me");
    EXPECT_TRUE(fs::is_directory(dir.path() / "config.ini.tmp"));

    // The target itself cannot be replaced: a non-empty folder of that name.
    dir.write_file("busy/inside");
    EXPECT_THROW(file_io::write_atomically(dir.path() / "busy", "x"), std::system_error);
    EXPECT_FALSE(fs::exists(dir.path() / "busy.tmp"));
}

// A config.ini kept elsewhere (in a folder of dotfiles) and linked into place stays linked.
TEST(FileIo, WriteThroughALinkReplacesWhatItLeadsTo) {
    TempDir dir;
    const auto target = dir.write_file("dotfiles/config.ini", "old");
    const auto folder = dir.make_folder("QuelmClient");
    const auto link = folder / "config.ini";
    std::error_code error;
    fs::create_symlink(fs::path("..") / "dotfiles" / "config.ini", link, error);
    if (error) {
        GTEST_SKIP() << "this system does not let the test make a file link";
    }
    file_io::write_atomically(link, "new");
    EXPECT_TRUE(platform::is_link(link));
    EXPECT_EQ(file_io::read(target), "new");
    EXPECT_FALSE(fs::exists(folder / "config.ini.tmp"));
    EXPECT_FALSE(fs::exists(dir.path() / "dotfiles" / "config.ini.tmp"));

    // A link to that link.
    const auto second = dir.path() / "second.ini";
    fs::create_symlink(link, second);
    file_io::write_atomically(second, "through two links");
    EXPECT_TRUE(platform::is_link(second));
    EXPECT_TRUE(platform::is_link(link));
    EXPECT_EQ(file_io::read(target), "through two links");
#ifndef _WIN32
    // A link to a file not made yet makes it; links in a loop write nothing anywhere.
    dir.make_folder("later");
    fs::create_symlink(dir.path() / "later" / "made.ini", dir.path() / "ahead.ini");
    file_io::write_atomically(dir.path() / "ahead.ini", "made");
    EXPECT_TRUE(platform::is_link(dir.path() / "ahead.ini"));
    EXPECT_EQ(file_io::read(dir.path() / "later" / "made.ini"), "made");

    fs::create_symlink("b.ini", dir.path() / "a.ini");
    fs::create_symlink("a.ini", dir.path() / "b.ini");
    EXPECT_THROW(file_io::write_atomically(dir.path() / "a.ini", "lost"), std::system_error);
    EXPECT_TRUE(platform::is_link(dir.path() / "a.ini"));
    EXPECT_TRUE(platform::is_link(dir.path() / "b.ini"));
    EXPECT_FALSE(fs::exists(dir.path() / "a.ini.tmp"));
    EXPECT_FALSE(fs::exists(dir.path() / "b.ini.tmp"));
#endif
}

}  // namespace
