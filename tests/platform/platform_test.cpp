/*
 * Checks the platform helpers on the host: the OS name, reading environment variables (telling
 * unset from empty), the configuration folder per OS, conversion of system text and paths to
 * UTF-8, the registry stub, write access, file identity through links, and SIGPIPE handling.
 * `ScopedEnv` sets or unsets one variable for the length of a block, so each block sees exactly
 * the environment it declares.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(Platform, NameOfThisSystem) {
#if defined(__APPLE__)
    EXPECT_EQ(platform::os_name(), "Darwin");
#else
    EXPECT_EQ(platform::os_name(), "Linux");
#endif
}

// Three cases: unset gives an empty optional, an empty value gives an empty string, and other
// values come back byte for byte.
TEST(Platform, EnvironmentTellsEmptyFromUnset) {
    const std::string name = "QUELM_PLATFORM_TEST_VARIABLE";
    {
        const ScopedEnv unset(name, std::nullopt);
        EXPECT_EQ(platform::env(name.c_str()), std::nullopt);
    }
    {
        const ScopedEnv empty(name, "");
        EXPECT_EQ(platform::env(name.c_str()), std::optional<std::string>(""));
    }
    {
        const ScopedEnv set(name, "v\xC3\xA9");
        EXPECT_EQ(platform::env(name.c_str()), std::optional<std::string>("v\xC3\xA9"));
    }
}

// `config_dir` takes the OS name as an argument, so all three rules are checked on one host with
// HOME and LOCALAPPDATA fixed.
TEST(Platform, ConfigurationFolderPerSystem) {
    const ScopedEnv home("HOME", "/home/player");
    const ScopedEnv local("LOCALAPPDATA", "/home/player/local");
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", "/home/player/xdg");
        // An absolute XDG_CONFIG_HOME replaces the default base on Linux only; Darwin builds on
        // HOME and Windows on LOCALAPPDATA.
        EXPECT_EQ(platform::config_dir("Linux"), fs::path("/home/player/xdg/QuelmClient"));
        EXPECT_EQ(platform::config_dir("Darwin"),
                  fs::path("/home/player/Library/Application Support/QuelmClient"));
        EXPECT_EQ(platform::config_dir("Windows"),
                  fs::path("/home/player/local/Quelm/QuelmClient"));
    }
    // An unset, empty or relative XDG_CONFIG_HOME is ignored.
    for (const auto& value : {std::optional<std::string>(), std::optional<std::string>(""),
                              std::optional<std::string>("relative/xdg")}) {
        const ScopedEnv xdg("XDG_CONFIG_HOME", value);
        // Fallback for an unset, empty or relative XDG_CONFIG_HOME: HOME plus ".config".
        EXPECT_EQ(platform::config_dir("Linux"), fs::path("/home/player/.config/QuelmClient"))
            << value.value_or("unset");
    }
}

TEST(Platform, SystemTextIsDecodedToUtf8) {
    EXPECT_EQ(platform::system_text_to_utf8("plain"), "plain");
    // Each byte above 0x7F is decoded as one character and turns into two UTF-8 bytes, while ASCII
    // stays as it is.
    EXPECT_EQ(platform::system_text_to_utf8("caf\xE9 \xFF"), "caf\xC3\xA9 \xC3\xBF");
    // An embedded NUL is kept, so the result still has three bytes.
    EXPECT_EQ(platform::system_text_to_utf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Platform, PathsFromAndToUtf8) {
    const std::string text = "/games/World of Warcraft \xC3\xA9t\xC3\xA9/_retail_";
    const auto path = platform::path_from_utf8(text);
    // Round trip: the path converts back to the same UTF-8 text, and its last two components split
    // at the same separators.
    EXPECT_EQ(platform::path_to_utf8(path), text);
    EXPECT_EQ(platform::path_to_utf8(path.filename()), "_retail_");
    EXPECT_EQ(platform::path_to_utf8(path.parent_path().filename()),
              "World of Warcraft \xC3\xA9t\xC3\xA9");
}

TEST(Platform, RegistryIsOnlyOnWindows) {
    // On this host the registry lookup has nothing to read and gives an empty optional.
    EXPECT_EQ(
        platform::registry_read_local_machine(
            "SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft", "InstallPath"),
        std::nullopt);
}

TEST(Platform, WriteAccess) {
    TempDir dir;
    EXPECT_TRUE(platform::can_write(dir.path()));
    // A missing folder counts as not writable.
    EXPECT_FALSE(platform::can_write(dir.path() / "missing"));
    // The locked-folder check is skipped for root, which can write regardless of permission bits.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write into a read-only folder";
    }
    const auto locked = dir.make_folder("locked");
    // Removes every write bit and leaves the read and execute bits.
    fs::permissions(locked,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_FALSE(platform::can_write(locked));
}

TEST(Platform, FileIdentityFollowsLinks) {
    const TempDir dir;
    const auto folder = dir.make_folder("WTF");
    const auto file = dir.write_file("WTF/Config.wtf", "c");
    const auto other = dir.write_file("WTF/Other.wtf", "c");
    fs::create_directory_symlink(folder, dir.path() / "folder_link");
    fs::create_symlink(file, dir.path() / "file_link");

    const auto folder_identity = platform::file_identity(folder);
    ASSERT_TRUE(folder_identity.has_value());
    // A folder symlink and a path through ".." both resolve to the folder's own identity.
    EXPECT_EQ(platform::file_identity(dir.path() / "folder_link"), folder_identity);
    EXPECT_EQ(platform::file_identity(folder / ".." / "WTF"), folder_identity);
    EXPECT_EQ(platform::file_identity(dir.path() / "file_link"), platform::file_identity(file));
    // Two files with the same content stay distinct, and a missing path gives an empty optional.
    EXPECT_NE(platform::file_identity(file), platform::file_identity(other));
    EXPECT_NE(platform::file_identity(file), folder_identity);
    EXPECT_EQ(platform::file_identity(dir.path() / "missing"), std::nullopt);
}

#ifdef __linux__
// SIGPIPE's bit in a signal mask of /proc/<pid>/status: bit 12, the lowest of the fourth hex digit
// from the right.
const char* const sigpipe_ignored = "^SigIgn:[[:space:]]+[0-9a-f]*[13579bdf][0-9a-f]{3}$";

TEST(Platform, ABrokenPipeIsIgnoredHereButNotInStartedPrograms) {
    platform::ignore_broken_pipe();
    // The spawned grep reads its own status, and exit 1 (no match) shows that the started program
    // does not inherit the ignored SIGPIPE.
    EXPECT_EQ(platform::run_program({"grep", "-Eq", sigpipe_ignored, "/proc/self/status"}), 1);
    // The pattern does see it where it is ignored: in this process.
    EXPECT_EQ(platform::run_program({"grep", "-Eq", sigpipe_ignored,
                                     "/proc/" + std::to_string(::getpid()) + "/status"}),
              0);
}
#endif

}  // namespace
