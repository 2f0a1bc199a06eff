#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "core/core_fixture.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

const std::string first_run_linux =
    "[DEFAULT]\nwowpath = \nptrsupport = False\ndisableselfupdate = False\n\n[Main]\n\n";

class Config : public CoreFixture {};

std::string lower(std::string_view text) {
    std::string result(text);
    for (auto& c : result) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

TEST_F(Config, FirstRunWritesTheSevenLinesWithThePlatformLineEnds) {
    for (const auto& [os, expected] : std::vector<std::pair<std::string, std::string>>{
             {"Linux", first_run_linux},
             {"Darwin", first_run_linux},
             {"Windows",
              "[DEFAULT]\r\nwowpath = \r\nptrsupport = False\r\ndisableselfupdate = False\r\n\r\n"
              "[Main]\r\n\r\n"}}) {
        fs::remove_all(config_dir());
        const auto core = start(os);
        EXPECT_EQ(config_text(), expected) << os;
        EXPECT_TRUE(fs::is_directory(config_dir() / "Backups")) << os;
        EXPECT_TRUE(fs::is_regular_file(config_dir() / "log.txt")) << os;
        EXPECT_EQ(core->config_file, config_file());
        EXPECT_EQ(core->backup_dir, config_dir() / "Backups");
        EXPECT_EQ(core->launcher_binary, os == "Darwin" ? "World of Warcraft Launcher.app"
                                                        : "World of Warcraft Launcher.exe");
        EXPECT_FALSE(core->wow_path);
        EXPECT_TRUE(core->wow_clients.empty());
        EXPECT_TRUE(log().empty()) << os;
    }
}

TEST_F(Config, DisableUpdateVariableDecidesTheFirstRunDefault) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "False"}, {"1", "True"}, {"", "True"}, {"0", "True"}, {"false", "True"}};
    for (const auto& [value, expected] : cases) {
        fs::remove_all(config_dir());
        {
            const ScopedEnv variable("QUELMCLIENT_DISABLE_UPDATE", value);
            const auto core = start();
            EXPECT_EQ(core->disable_self_update(), expected == "True") << value.value_or("unset");
            EXPECT_NE(config_text().find("disableselfupdate = " + expected + "\n"),
                      std::string::npos)
                << value.value_or("unset");
        }
        // The file's value stays in force once the variable is gone.
        EXPECT_EQ(start()->disable_self_update(), expected == "True") << value.value_or("unset");
    }
}

TEST_F(Config, VariableSetAfterTheFileExistsHasNoEffect) {
    start();
    const ScopedEnv variable("QUELMCLIENT_DISABLE_UPDATE", "1");
    EXPECT_FALSE(start()->disable_self_update());
}

TEST_F(Config, HandWrittenKeysAreFoundAndWrittenInLowerCase) {
    write_config("[Main]\nWoWPath = /games/World of Warcraft\nPTRSupport = on\n");
    auto core = start();
    EXPECT_EQ(core->config.get("Main", "WowPath"), "/games/World of Warcraft");
    EXPECT_TRUE(core->ptr_support());
    // Reading alone changes nothing on disk.
    EXPECT_EQ(config_text(), "[Main]\nWoWPath = /games/World of Warcraft\nPTRSupport = on\n");

    core->config.set("Main", "PTRSupport", "False");
    core->config_save();
    EXPECT_EQ(config_text(),
              "[DEFAULT]\nwowpath = \nptrsupport = False\ndisableselfupdate = False\n\n"
              "[Main]\nwowpath = /games/World of Warcraft\nptrsupport = False\n\n");
    EXPECT_FALSE(start()->ptr_support());
}

TEST_F(Config, MainBeforeDefaultIsRewrittenWithDefaultFirst) {
    write_config(
        "[Main]\nwowpath = /a\n\n[DEFAULT]\nwowpath = \nptrsupport = False\n"
        "disableselfupdate = True\n");
    auto core = start();
    EXPECT_TRUE(core->disable_self_update());
    core->config_save();
    EXPECT_EQ(config_text(),
              "[DEFAULT]\nwowpath = \nptrsupport = False\ndisableselfupdate = True\n\n"
              "[Main]\nwowpath = /a\n\n");
}

TEST_F(Config, FileInTheSystemEncodingIsReadAndRewrittenInUtf8) {
    // "é" as the single byte of Windows-1252 (and Latin-1).
    write_config(
        "[DEFAULT]\r\nwowpath = \r\nptrsupport = False\r\ndisableselfupdate = False\r\n"
        "\r\n[Main]\r\nwowpath = C:\\Jeux\\World of Warcraft \xE9t\xE9\r\n\r\n");
    const auto core = start("Windows");
    EXPECT_EQ(core->config.get("Main", "WowPath"), "C:\\Jeux\\World of Warcraft \xC3\xA9t\xC3\xA9");
    const auto text = config_text();
    EXPECT_TRUE(utf8::is_valid(text));
    EXPECT_NE(text.find("wowpath = C:\\Jeux\\World of Warcraft \xC3\xA9t\xC3\xA9\r\n"),
              std::string::npos);
    EXPECT_TRUE(log().empty());
}

TEST_F(Config, Utf8FileWithByteOrderMarkIsRead) {
    write_config("\xEF\xBB\xBF[Main]\nwowpath = /games/\xC3\xA9t\xC3\xA9\n");
    const auto core = start();
    EXPECT_EQ(core->config.get("Main", "WowPath"), "/games/\xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(log().empty());
}

TEST_F(Config, AnyPathRoundTrips) {
    for (const std::string path :
         {"/games/100% WoW/%(wowpath)s/%APPDATA%", "/games/World of Warcraft ", "/games/\"wow\""}) {
        {
            auto core = start();
            core->config.set("Main", "WowPath", path);
            core->config_save();
        }
        EXPECT_EQ(start()->config.get("Main", "WowPath"), path);
    }
}

TEST_F(Config, ASettingsFileThatIsALinkStaysOne) {
    const auto kept = dir.write_file("dotfiles/quelm.ini", "[Main]\nptrsupport = True\n");
    fs::create_directories(config_dir());
    fs::create_symlink(kept, config_file());
    {
        auto core = start();
        EXPECT_TRUE(core->ptr_support());
        core->config.set("Main", "PTRSupport", "False");
        core->config_save();
    }
    EXPECT_TRUE(fs::is_symlink(config_file()));
    EXPECT_EQ(fs::read_symlink(config_file()), kept);
    EXPECT_NE(file_io::read(kept).find("[Main]\nptrsupport = False\n"), std::string::npos);
    EXPECT_FALSE(start()->ptr_support());
    EXPECT_TRUE(log().empty());
}

struct Damaged {
    std::string label;
    std::string file;
    std::vector<std::string> warnings;
    std::string wow_path;
    bool ptr_support;
};

void PrintTo(const Damaged& c, std::ostream* out) {
    *out << c.label;
}

class DamagedConfig : public CoreFixture, public ::testing::WithParamInterface<Damaged> {};

TEST_P(DamagedConfig, LoadsWarnsAndKeepsWorking) {
    const auto& c = GetParam();
    write_config(c.file);
    auto core = start();
    std::vector<std::string> expected;
    for (const auto& warning : c.warnings) {
        expected.push_back("[WARNING] " + warning);
    }
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(core->config.get("Main", "WowPath"), c.wow_path);
    EXPECT_EQ(core->ptr_support(), c.ptr_support);

    // The program goes on: a setting can be written and the saved file reads back cleanly.
    core->config.set("Main", "WowPath", "/games/wow");
    core->config_save();
    const auto again = start();
    EXPECT_EQ(again->config.get("Main", "WowPath"), "/games/wow");
    EXPECT_EQ(again->ptr_support(), c.ptr_support);
    // Only a value that is still in the file is warned about again.
    std::vector<std::string> still;
    for (const auto& line : expected) {
        if (line.find("is not a boolean") != std::string::npos) {
            still.push_back(line);
        }
    }
    EXPECT_EQ(log(), still) << config_text();
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedConfig,
    ::testing::Values(
        Damaged{"NoMainSection",
                "[DEFAULT]\nptrsupport = True\n",
                {"config.ini has no [Main] section; it is created"},
                "",
                true},
        Damaged{"EmptyFile", "", {"config.ini has no [Main] section; it is created"}, "", false},
        Damaged{"KeyBeforeAnySection",
                "wowpath = /lost\n[Main]\nptrsupport = yes\n",
                {"config.ini line 1 ignored (key line before any section): wowpath = /lost"},
                "",
                true},
        Damaged{"GarbageLines",
                "[Main]\n<<<<<<< HEAD\nwowpath = /a\n>>>>>>> theirs\n",
                {"config.ini line 2 ignored (not a section, a key line or a comment): <<<<<<< HEAD",
                 "config.ini line 4 ignored (not a section, a key line or a comment): >>>>>>> "
                 "theirs"},
                "/a",
                false},
        Damaged{"DuplicateKeysAndSections",
                "[Main]\nwowpath = /a\n[Main]\nwowpath = /b\nptrsupport = 1\nptrsupport = 0\n",
                {},
                "/b",
                false},
        Damaged{"BooleanThatIsNoWord",
                "[Main]\nptrsupport = maybe\n",
                {"config.ini value of PTRSupport is not a boolean, \"maybe\"; the built-in "
                 "default is used"},
                "",
                false}),
    [](const auto& info) { return info.param.label; });

TEST_F(Config, BadBooleanFallsBackToTheBuiltInDefault) {
    write_config("[DEFAULT]\ndisableselfupdate = perhaps\n[Main]\n");
    const ScopedEnv variable("QUELMCLIENT_DISABLE_UPDATE", "");
    EXPECT_TRUE(start()->disable_self_update());
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "[WARNING] config.ini value of DisableSelfUpdate is not a boolean, "
                         "\"perhaps\"; the built-in default is used"}));
}

TEST_F(Config, PlayerSettingsReadTheirDefaultsUntilSetAndSurviveAStart) {
    for (const auto& setting : player_setting::all) {
        fs::remove_all(config_dir());
        auto core = start();
        EXPECT_EQ(core->player_setting(setting), setting.fallback) << setting.key;
        // Unset choices add no line to the file.
        EXPECT_EQ(config_text(), first_run_linux) << setting.key;

        core->set_player_setting(setting, !setting.fallback);
        EXPECT_EQ(config_text(), first_run_linux.substr(0, first_run_linux.size() - 1) +
                                     lower(setting.key) + " = " +
                                     (setting.fallback ? "False" : "True") + "\n\n");
        EXPECT_EQ(start()->player_setting(setting), !setting.fallback) << setting.key;
        EXPECT_TRUE(log().empty()) << setting.key;
    }
}

TEST_F(Config, DamagedPlayerSettingReadsItsDefaultWithAWarning) {
    for (const auto& setting : player_setting::all) {
        write_config("[Main]\n" + std::string(setting.key) + " = sometimes\n");
        EXPECT_EQ(start()->player_setting(setting), setting.fallback) << setting.key;
        EXPECT_EQ(log(), (std::vector<std::string>{"[WARNING] config.ini value of " +
                                                   std::string(setting.key) +
                                                   " is not a boolean, \"sometimes\"; the "
                                                   "built-in default is used"}));
    }
}

TEST_F(Config, UnreadableFileLeavesTheDefaultsInUse) {
    fs::create_directories(config_dir());
    // Opens, then fails on reading, whoever runs the test.
    fs::create_symlink("/proc/self/mem", config_file());
    const auto core = start();
    const auto lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[ERROR] Failed to read settings: cannot read ")) << lines[0];
    EXPECT_TRUE(core->config.has_section("Main"));
    EXPECT_EQ(core->config.get("Main", "WowPath"), "");
}

TEST_F(Config, FailedSaveIsLoggedAndLeavesTheFileIntact) {
    write_config(first_run_linux);
    auto core = start();
    fs::create_directory(config_dir() / "config.ini.tmp");
    core->config.set("Main", "WowPath", "/games/wow");
    EXPECT_NO_THROW(core->config_save());
    EXPECT_EQ(config_text(), first_run_linux);
    const auto lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[ERROR] Failed to save settings: cannot create " +
                                     (config_dir() / "config.ini.tmp").string()))
        << lines[0];

    fs::remove(config_dir() / "config.ini.tmp");
    core->config_save();
    EXPECT_NE(config_text().find("wowpath = /games/wow\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(config_dir() / "config.ini.tmp"));
}

TEST_F(Config, EachStartEmptiesTheLog) {
    start();
    qlog::info("first run");
    ASSERT_EQ(log(), (std::vector<std::string>{"[INFO] first run"}));
    start();
    qlog::info("second run");
    EXPECT_EQ(log(), (std::vector<std::string>{"[INFO] second run"}));
}

[[noreturn]] void fail_start() {
    throw std::runtime_error("broken start");
}

[[noreturn]] void fail_start_with_no_exception_type() {
    throw 42;
}

TEST_F(Config, UncaughtFailureIsLoggedAsCritical) {
    // The failure must escape past every handler, as it would out of the start-up sequence;
    // the death test's own statement would catch a plain throw.
    const struct {
        void (*escape)() noexcept;
        std::string report;
    } cases[] = {
        {[]() noexcept { fail_start(); }, "std::runtime_error: broken start"},
        {[]() noexcept { fail_start_with_no_exception_type(); }, "unknown failure"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                start();
                c.escape();
            },
            ::testing::ExitedWithCode(1), "");
        EXPECT_EQ(log(), (std::vector<std::string>{"[CRITICAL] Uncaught exception:", c.report}));
    }
}

TEST(CoreOptions, ProductionValues) {
    {
        const ScopedEnv url("QUELMCLIENT_API_URL", std::nullopt);
        const auto options = CoreOptions::production();
        EXPECT_EQ(options.os, platform::os_name());
        EXPECT_EQ(options.config_dir, platform::config_dir(options.os));
        EXPECT_EQ(options.api_base_url, QUELM_API_BASE_URL);
        EXPECT_EQ(options.macos_install_folder, "/Applications/World of Warcraft/");
    }
    {
        const ScopedEnv url("QUELMCLIENT_API_URL", "");
        EXPECT_EQ(CoreOptions::production().api_base_url, QUELM_API_BASE_URL);
    }
    {
        const ScopedEnv url("QUELMCLIENT_API_URL", "https://127.0.0.1:8443/");
#ifdef QUELM_PACKAGED
        EXPECT_EQ(CoreOptions::production().api_base_url, QUELM_API_BASE_URL);
#else
        EXPECT_EQ(CoreOptions::production().api_base_url, "https://127.0.0.1:8443");
#endif
    }
}

}  // namespace
