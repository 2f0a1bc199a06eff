#include "core/settings.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// The store as config_init prepares it before reading a file.
Settings with_builtin_defaults() {
    Settings settings;
    settings.set_default("WoWPath", "");
    settings.set_default("PTRSupport", "False");
    settings.set_default("DisableSelfUpdate", "False");
    return settings;
}

struct RoundTrip {
    std::string label;
    std::string file;
    std::string written;
    std::vector<std::string> problems;
};

void PrintTo(const RoundTrip& c, std::ostream* out) {
    *out << c.label;
}

class SettingsRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(SettingsRoundTrip, ReadThenWrite) {
    const auto& c = GetParam();
    auto settings = with_builtin_defaults();
    EXPECT_EQ(settings.read(c.file), c.problems);
    EXPECT_EQ(settings.write("\n"), c.written);
}

const std::string defaults_text =
    "[DEFAULT]\nwowpath = \nptrsupport = False\ndisableselfupdate = False\n\n";

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsRoundTrip,
    ::testing::Values(
        RoundTrip{"WrittenFileIsStable",
                  defaults_text + "[Main]\nwowpath = /games/wow\n\n",
                  defaults_text + "[Main]\nwowpath = /games/wow\n\n",
                  {}},
        RoundTrip{"KeyCaseAndBlanks",
                  "[Main]\n  WoWPath   =   /games/World of Warcraft  \nPTRSupport:on\n",
                  defaults_text + "[Main]\nwowpath = /games/World of Warcraft\nptrsupport = on\n\n",
                  {}},
        RoundTrip{"MainBeforeDefault",
                  "[Main]\nwowpath = /a\n\n[DEFAULT]\nwowpath = \nptrsupport = False\n"
                  "disableselfupdate = True\n",
                  "[DEFAULT]\nwowpath = \nptrsupport = False\ndisableselfupdate = True\n\n"
                  "[Main]\nwowpath = /a\n\n",
                  {}},
        RoundTrip{"FileDefaultsAddKeysInFileOrder",
                  "[DEFAULT]\nzeta = 1\nptrsupport = True\nalpha = 2\n[Main]\n",
                  "[DEFAULT]\nwowpath = \nptrsupport = True\ndisableselfupdate = False\nzeta = "
                  "1\nalpha = 2\n\n[Main]\n\n",
                  {}},
        RoundTrip{"UnknownSectionsAndKeysKept",
                  "[Main]\nextra = x\n[Other]\nkey = value\n",
                  defaults_text + "[Main]\nextra = x\n\n[Other]\nkey = value\n\n",
                  {}},
        RoundTrip{"CommentsAndEmptyLinesDropped",
                  "# comment\n\n[Main]\n; another\n   # indented comment\nwowpath = /a\n",
                  defaults_text + "[Main]\nwowpath = /a\n\n",
                  {}},
        RoundTrip{"FirstDelimiterSplits",
                  "[Main]\na = b = c\nd: e=f\ng=h:i\nempty =\n",
                  defaults_text + "[Main]\na = b = c\nd = e=f\ng = h:i\nempty = \n\n",
                  {}},
        RoundTrip{"PercentSignsUntouched",
                  "[Main]\nwowpath = C:\\100% WoW\\%APPDATA%\\%(x)s\n",
                  defaults_text + "[Main]\nwowpath = C:\\100% WoW\\%APPDATA%\\%(x)s\n\n",
                  {}},
        RoundTrip{"CrLfAndCrLineEnds",
                  "[Main]\r\nwowpath = /a\r\rptrsupport = True\r",
                  defaults_text + "[Main]\nwowpath = /a\nptrsupport = True\n\n",
                  {}},
        RoundTrip{"RepeatedKeyKeepsPlaceTakesLaterValue",
                  "[Main]\nwowpath = /a\nptrsupport = True\nWOWPATH = /b\n",
                  defaults_text + "[Main]\nwowpath = /b\nptrsupport = True\n\n",
                  {}},
        RoundTrip{"RepeatedSectionMerges",
                  "[Main]\na = 1\n[Other]\n[Main]\nb = 2\n",
                  defaults_text + "[Main]\na = 1\nb = 2\n\n[Other]\n\n",
                  {}},
        RoundTrip{"SectionNamesKeepTheirCase",
                  "[main]\na = 1\n[Main]\nb = 2\n",
                  defaults_text + "[main]\na = 1\n\n[Main]\nb = 2\n\n",
                  {}},
        RoundTrip{"KeyBeforeAnySectionSkipped",
                  "wowpath = /lost\n[Main]\n",
                  defaults_text + "[Main]\n\n",
                  {"line 1 ignored (key line before any section): wowpath = /lost"}},
        RoundTrip{"GarbageLinesSkipped",
                  "[Main]\nthis is no setting\n= no key\n[]\nwowpath = /a\n",
                  defaults_text + "[Main]\nwowpath = /a\n\n",
                  {"line 2 ignored (not a section, a key line or a comment): this is no setting",
                   "line 3 ignored (not a section, a key line or a comment): = no key",
                   "line 4 ignored (not a section, a key line or a comment): []"}}),
    [](const auto& info) { return info.param.label; });

TEST(Settings, LookupsFallBackToTheDefaults) {
    auto settings = with_builtin_defaults();
    settings.read("[DEFAULT]\nptrsupport = True\n[Main]\nwowpath = /a\n");
    EXPECT_EQ(settings.get("Main", "WowPath"), "/a");
    EXPECT_EQ(settings.get("Main", "wowpath"), "/a");
    EXPECT_EQ(settings.get("Main", "PTRSupport"), "True");
    EXPECT_EQ(settings.get("Main", "unknown"), "");
    EXPECT_EQ(settings.get("Missing", "PTRSupport"), "True");
    EXPECT_TRUE(settings.has_section("Main"));
    EXPECT_FALSE(settings.has_section("main"));
    EXPECT_FALSE(settings.has_section("DEFAULT"));
}

TEST(Settings, WritesGoToTheSectionInLowerCase) {
    auto settings = with_builtin_defaults();
    settings.add_section("Main");
    settings.set("Main", "WowPath", "/games/wow");
    settings.set("Main", "PTRSupport", "True");
    settings.set("Main", "WOWPATH", "/games/other");
    settings.set("Later", "Key", "v");
    EXPECT_EQ(settings.write("\r\n"),
              "[DEFAULT]\r\nwowpath = \r\nptrsupport = False\r\ndisableselfupdate = False\r\n\r\n"
              "[Main]\r\nwowpath = /games/other\r\nptrsupport = True\r\n\r\n"
              "[Later]\r\nkey = v\r\n\r\n");
    EXPECT_EQ(settings.get("Main", "PTRSupport"), "True");
    EXPECT_EQ(settings.get("Other", "PTRSupport"), "False");
}

TEST(Settings, EveryValueReadsBackAsWritten) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/games/World of Warcraft", "/games/World of Warcraft"},
        {"/games/World of Warcraft ", "\"/games/World of Warcraft \""},
        {"/games/\tWoW\t", "\"/games/\tWoW\t\""},
        {" ", "\" \""},
        {"\"/games/wow\"", "\"\"/games/wow\"\""},
        {"\"", "\""},
        {"a \"b\" c", "a \"b\" c"},
        {"", ""},
    };
    for (const auto& [value, written] : cases) {
        auto settings = with_builtin_defaults();
        settings.set("Main", "WowPath", value);
        const auto text = settings.write("\n");
        EXPECT_NE(text.find("[Main]\nwowpath = " + written + "\n"), std::string::npos) << text;
        auto again = with_builtin_defaults();
        EXPECT_TRUE(again.read(text).empty()) << value;
        EXPECT_EQ(again.get("Main", "WowPath"), value);
    }
}

TEST(Settings, HandWrittenQuotesAreDropped) {
    auto settings = with_builtin_defaults();
    settings.read("[Main]\nwowpath = \"/games/World of Warcraft\"\nptrsupport = \"True\"\n");
    EXPECT_EQ(settings.get("Main", "WowPath"), "/games/World of Warcraft");
    EXPECT_TRUE(settings.get_bool("Main", "PTRSupport", false));
}

TEST(Settings, BooleanWords) {
    const std::vector<std::pair<std::string, std::optional<bool>>> cases = {
        {"1", true},      {"yes", true},  {"TRUE", true}, {"On", true}, {"0", false}, {"no", false},
        {"False", false}, {"OFF", false}, {"maybe", {}},  {"", {}},     {"2", {}},    {"truee", {}},
    };
    for (const auto& [word, expected] : cases) {
        EXPECT_EQ(Settings::parse_bool(word), expected) << word;
        Settings settings;
        settings.set("Main", "PTRSupport", word);
        EXPECT_EQ(settings.get_bool("Main", "PTRSupport", true), expected.value_or(true)) << word;
        EXPECT_EQ(settings.get_bool("Main", "PTRSupport", false), expected.value_or(false)) << word;
    }
}

}  // namespace
