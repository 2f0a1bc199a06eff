// config.ini on Windows: a file an older program or a user's editor wrote in the ANSI code page
// is read through the system code page and written back in UTF-8 with CR LF line ends, by the
// steps the core takes (file_io, utf8, the platform's code page decoding, Settings).
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/utf8.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

TEST(WindowsSettingsFile, AnsiFileIsReadInTheSystemCodePageAndRewrittenInUtf8) {
    // The test environment gives code page 1252, where 0xE9 is "é" and 0x80 is "€" (Latin-1
    // would give a control character for the latter).
    ASSERT_EQ(::GetACP(), 1252u);
    const TempDir temp;
    const std::string install = platform::path_to_utf8(temp.path()) + "\\Jeux\\Caf\xE9 \x80";
    const fs::path config = temp.write_file(
        "config.ini", "[DEFAULT]\r\nwowpath = \r\nptrsupport = False\r\n\r\n[Main]\r\nwowpath = " +
                          install + "\r\n\r\n");
    const std::string cafe_utf8 = "Caf\xC3\xA9 \xE2\x82\xAC";
    fs::create_directories(temp.path() / "Jeux" / L"Caf\u00e9 \u20ac");

    const std::string bytes = file_io::read(config);
    ASSERT_FALSE(utf8::is_valid(bytes));
    Settings settings;
    EXPECT_TRUE(settings.read(platform::system_text_to_utf8(bytes)).empty());
    const std::string path = settings.get("Main", "WowPath");
    EXPECT_EQ(path, platform::path_to_utf8(temp.path()) + "\\Jeux\\" + cafe_utf8);
    EXPECT_TRUE(fs::is_directory(platform::path_from_utf8(path))) << "the path leads elsewhere";

    // The rewrite replaces the existing file (a rename over it, which Windows refuses unless
    // asked to replace).
    file_io::write_atomically(config, settings.write("\r\n"));
    const std::string rewritten = file_io::read(config);
    EXPECT_TRUE(utf8::is_valid(rewritten));
    EXPECT_EQ(rewritten,
              "[DEFAULT]\r\nwowpath = \r\nptrsupport = False\r\n\r\n[Main]\r\nwowpath = " +
                  platform::path_to_utf8(temp.path()) + "\\Jeux\\" + cafe_utf8 + "\r\n\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2)
        << "a temporary file was left beside config.ini";
}
