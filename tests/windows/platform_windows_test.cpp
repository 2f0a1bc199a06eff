// The Windows implementation of the platform layer, run under wine.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// "café 日本" in UTF-8 and in UTF-16: the Japanese letters lie outside code page 1252, so any
// detour through the ANSI code page loses them.
const std::string mixed_utf8 = "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
const std::wstring mixed_wide = L"caf\u00e9 \u65e5\u672c";

class ScopedVariable {
  public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        ::_wputenv_s(name, value);
    }
    ~ScopedVariable() { ::_wputenv_s(name_, L""); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const wchar_t* name_;
};

}  // namespace

TEST(WindowsPlatform, NameIsWindows) {
    EXPECT_EQ(platform::os_name(), "Windows");
}

TEST(WindowsPlatform, EnvironmentIsReadAsUtf8) {
    const ScopedVariable variable(L"QUELM_TEST_VARIABLE", (L"D:\\" + mixed_wide).c_str());
    EXPECT_EQ(platform::env("QUELM_TEST_VARIABLE"), "D:\\" + mixed_utf8);
    EXPECT_EQ(platform::env("QUELM_TEST_VARIABLE_NEVER_SET"), std::nullopt);
}

TEST(WindowsPlatform, PathsConvertFromAndToUtf8) {
    const TempDir temp;
    const std::string text = platform::path_to_utf8(temp.path()) + "\\" + mixed_utf8;
    const fs::path path = platform::path_from_utf8(text);
    EXPECT_EQ(path.filename().wstring(), mixed_wide);
    EXPECT_EQ(platform::path_to_utf8(path), text);

    fs::create_directory(path);
    const DWORD attributes =
        ::GetFileAttributesW((temp.path().wstring() + L"\\" + mixed_wide).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "the folder was created under another name";
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(WindowsPlatform, ConfigDirIsQuelmClientInLocalAppData) {
    const auto local = platform::env("LOCALAPPDATA");
    ASSERT_TRUE(local.has_value());
    const fs::path dir = platform::config_dir("Windows");
    EXPECT_TRUE(dir.is_absolute());
    EXPECT_EQ(platform::path_to_utf8(dir), *local + "\\Quelm\\QuelmClient");
}

TEST(WindowsPlatform, ExecutablePathNamesThisProgram) {
    const fs::path exe = platform::executable_path();
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_EQ(exe.filename(), fs::path("test_windows.exe"));
    EXPECT_TRUE(fs::is_regular_file(exe));
}

TEST(WindowsPlatform, CanWriteTriesToCreateAFile) {
    const TempDir temp;
    fs::create_directory(temp.path() / "folder");
    std::ofstream(temp.path() / "file") << "x";

    EXPECT_TRUE(platform::can_write(temp.path() / "folder"));
    EXPECT_TRUE(fs::is_empty(temp.path() / "folder")) << "the probe file was left behind";
    // A missing folder and a file stand in for a folder whose ACL denies creating files: wine
    // runs these tests with every right, and all three fail the same call, CreateFileW.
    EXPECT_FALSE(platform::can_write(temp.path() / "missing"));
    EXPECT_FALSE(platform::can_write(temp.path() / "file"));
}

// Wine cannot show that the creation time is read rather than the last write: on Linux it
// reports the last write time as the creation time and ignores a creation time given to
// SetFileTime. So both are set to one moment, and the test pins the conversion from FILETIME
// (100 ns ticks since 1601) to the clock's time, to the tick.
TEST(WindowsPlatform, CreationTimeIsConvertedToTheTick) {
    const TempDir temp;
    const fs::path file = temp.path() / "backup.zip";
    std::ofstream(file) << "x";

    // 2020-01-02 03:04:05.1234567 UTC.
    const unsigned long long ticks_1601_to_1970 = 116'444'736'000'000'000ULL;
    const unsigned long long ticks = ticks_1601_to_1970 + 15'779'342'451'234'567ULL;
    const FILETIME moment{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const HANDLE handle = ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(::SetFileTime(handle, &moment, nullptr, &moment));
    ::CloseHandle(handle);

    const auto time = platform::creation_time(file);
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(
        std::chrono::duration_cast<std::chrono::nanoseconds>(time->time_since_epoch()).count(),
        1'577'934'245'123'456'700LL);
    EXPECT_EQ(platform::creation_time(temp.path() / "missing"), std::nullopt);
}

TEST(WindowsPlatform, SystemTextIsDecodedInTheAnsiCodePage) {
    // The test environment sets LC_ALL=C.UTF-8, which gives code page 1252 under wine.
    ASSERT_EQ(::GetACP(), 1252u);
    // 0x80 is the euro sign in code page 1252 (Latin-1 would give the control U+0080).
    EXPECT_EQ(platform::system_text_to_utf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
}
