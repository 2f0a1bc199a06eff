/*
 * Tests the INI-style settings store: reading text into sections and keys, writing it back, and
 * the value forms that carry end blanks, line breaks and non-UTF-8 bytes across a round trip. Most
 * tests build a Settings with the three built-in defaults, read a text, then compare the problems
 * read returns, what get answers and what write produces. Keys match without regard to case and
 * are written in lower case. Section names keep their case, [DEFAULT] is always written first, and
 * lookups fall back on it.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace {

// The store as config_init prepares it before reading a file.
Settings with_builtin_defaults() {
    // Setting these defaults before reading makes every written [DEFAULT] section start with these
    // three keys in this order, exactly as defaults_text spells out.
    Settings settings;
    settings.set_default("WoWPath", "");
    settings.set_default("PTRSupport", "False");
    settings.set_default("DisableSelfUpdate", "False");
    return settings;
}

// file is the input and written is the expected output of write("\n"). problems lists what read
// reports, one message per skipped line, naming its 1-based line number and the line itself.
struct RoundTrip {
    std::string label;
    std::string file;
    std::string written;
    std::vector<std::string> problems;
};

// Lets gtest show a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const RoundTrip& c, std::ostream* out) {
    *out << c.label;
}

class SettingsRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// read must run first: its problems are checked, then the store it filled is written back with
// "\n" line endings.
TEST_P(SettingsRoundTrip, ReadThenWrite) {
    const auto& c = GetParam();
    auto settings = with_builtin_defaults();
    EXPECT_EQ(settings.read(c.file), c.problems);
    EXPECT_EQ(settings.write("\n"), c.written);
}

// What write gives for the built-in defaults alone: keys in lower case, an empty value as "wowpath
// = " with its blank, and an empty line after the section.
const std::string defaults_text =
    "[DEFAULT]\nwowpath = \nptrsupport = False\ndisableselfupdate = False\n\n";

// Each instance is named by its label, so labels must stay valid test names. Traced cases: ":"
// splits like "=" and only the first delimiter counts. Blanks around keys and values are trimmed.
// A file's [DEFAULT] overrides built-in values in place and appends new keys in file order. A
// repeated key keeps its first place but takes the later value. A repeated section merges into the
// first. "%" is never interpolated.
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

// Key lookups ignore case, but section lookups do not. A key missing from an existing section
// yields "". A section that does not exist still answers from [DEFAULT], and [DEFAULT] itself is
// not reported by has_section.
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

// set lower-cases the key, so "WOWPATH" replaces the value stored under "WowPath" without moving
// it. Setting into a section that was never added creates it after the existing ones, as "Later"
// shows.
TEST(Settings, WritesGoToTheSectionInLowerCase) {
    auto settings = with_builtin_defaults();
    settings.add_section("Main");
    settings.set("Main", "WowPath", "/games/wow");
    settings.set("Main", "PTRSupport", "True");
    settings.set("Main", "WOWPATH", "/games/other");
    settings.set("Later", "Key", "v");
    // The line ending given to write is used for every line, including the empty line after each
    // section.
    EXPECT_EQ(settings.write("\r\n"),
              "[DEFAULT]\r\nwowpath = \r\nptrsupport = False\r\ndisableselfupdate = False\r\n\r\n"
              "[Main]\r\nwowpath = /games/other\r\nptrsupport = True\r\n\r\n"
              "[Later]\r\nkey = v\r\n\r\n");
    EXPECT_EQ(settings.get("Main", "PTRSupport"), "True");
    // "Other" was never created, so the lookup falls back on the built-in default "False".
    EXPECT_EQ(settings.get("Other", "PTRSupport"), "False");
}

// Each value is set, written and read back, and the written column shows its line form. Plain
// values stay bare. A blank at either end, or the value itself being blank, adds quotes. Line
// breaks and non-UTF-8 bytes switch to %XX escapes inside quotes, and "%", quotes and end blanks
// are escaped with them.
TEST(Settings, EveryValueReadsBackAsWritten) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/games/World of Warcraft", "/games/World of Warcraft"},
        {"/games/World of Warcraft ", "\"/games/World of Warcraft \""},
        {"/games/\tWoW\t", "\"/games/\tWoW\t\""},
        {" ", "\" \""},
        // Quotes that reading keeps stay as they are; those it would take off get another pair.
        {"\"/games/wow\"", "\"/games/wow\""},
        {"\" /games/wow\"", "\"\" /games/wow\"\""},
        {"\"\"", "\"\""},
        {"\"", "\""},
        {"a \"b\" c", "a \"b\" c"},
        {"", ""},
        // A line break or bytes that are not UTF-8 (a folder name on Linux or macOS may hold
        // both): escaped inside the quotes, with "%", quotes and blanks at the ends.
        {"/games/World\nof Warcraft", "\"/games/World%0Aof Warcraft\""},
        {"/games/a\r\nb\r", "\"/games/a%0D%0Ab%0D\""},
        {"/games/\xFF\xFE wow", "\"/games/%FF%FE wow\""},
        {"/jeux/\xC3\xA9t\xC3\xA9 \xC3", "\"/jeux/\xC3\xA9t\xC3\xA9 %C3\""},
        {"/overlong/\xC0\xAF/surrogate/\xED\xA0\x80", "\"/overlong/%C0%AF/surrogate/%ED%A0%80\""},
        {" 100% \"x\"\n ", "\"%20100%25 %22x%22%0A%20\""},
        {"\n", "\"%0A\""},
        // Text that looks escaped but fits a line is written as it is.
        {"/games/a%0Ab", "/games/a%0Ab"},
        {"\"/games/a%0Ab\"", "\"\"/games/a%0Ab\"\""},
        {"\"%0A\"", "\"\"%0A\"\""},
    };
    // Worked case: " 100% \"x\"\n " holds a line break, so it is escaped. The end blanks become
    // %20, "%" becomes %25, the quotes %22 and the break %0A, while the inner blank stays as it
    // is.
    for (const auto& [value, written] : cases) {
        auto settings = with_builtin_defaults();
        settings.set("Main", "WowPath", value);
        const auto text = settings.write("\n");
        // Searching for the whole line checks that the value sits in [Main] under the lower-cased
        // key.
        EXPECT_NE(text.find("[Main]\nwowpath = " + written + "\n"), std::string::npos) << text;
        auto again = with_builtin_defaults();
        // The writer's own output must read without a single problem message.
        EXPECT_TRUE(again.read(text).empty()) << value;
        EXPECT_EQ(again.get("Main", "WowPath"), value);
    }
}

// Only the forms the writer produces are unquoted or unescaped; any other text is the value.
TEST(Settings, QuotesTheWriterDidNotAddAreKept) {
    // Only a quoted text whose exact %XX escapes decode to something a line could not hold is
    // unescaped. For example, "\"a%0Ab\"" decodes to a value with a line break, so it is taken as
    // "a\nb". "\"a%20\"" would decode to "a ", which the writer quotes rather than escapes, so the
    // text stays as read.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"/games/World of Warcraft\"", "\"/games/World of Warcraft\""},
        {"\"True\"", "\"True\""},
        {"\"\"abc\"\"", "\"\"abc\"\""},
        {"\"abc", "\"abc"},
        {"\"a%0Ab\"", "a\nb"},
        // Not the exact escaped form: lower-case digits, a "%" without two digits, a value that
        // fits a line.
        {"\"a%0ab\"", "\"a%0ab\""},
        {"\"a%0Ab%\"", "\"a%0Ab%\""},
        {"\"a%25b\"", "\"a%25b\""},
        {"\"a%20\"", "\"a%20\""},
    };
    for (const auto& [text, value] : cases) {
        auto settings = with_builtin_defaults();
        // Using the same text under a second section and key shows that unquoting does not depend
        // on the key. Writing must then give the file back byte for byte after the defaults.
        const auto file = "[Main]\nwowpath = " + text + "\n\n[Other]\nkey = " + text + "\n\n";
        settings.read(file);
        EXPECT_EQ(settings.get("Main", "WowPath"), value) << text;
        EXPECT_EQ(settings.get("Other", "key"), value) << text;
        EXPECT_EQ(settings.write("\n"), defaults_text + file) << text;
    }
    auto settings = with_builtin_defaults();
    // The quotes stay part of the value, so "\"True\"" is not a boolean word and get_bool returns
    // its fallback.
    settings.read("[Main]\nptrsupport = \"True\"\n");
    EXPECT_FALSE(settings.get_bool("Main", "PTRSupport", false));
}

// What the earlier writer put in quotes (a value with a blank at an end) reads as it did.
TEST(Settings, ValuesQuotedByTheEarlierWriterReadAsBefore) {
    // These texts were quoted for end blanks only, without escaping, so "%0A", "%25" and "%FF"
    // inside them stay literal. One pair of quotes comes off, which is how "\"\" /a\"\"" reads as
    // "\" /a\"".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"/games/World of Warcraft \"", "/games/World of Warcraft "},
        {"\" C:\\Games\\%0A\"", " C:\\Games\\%0A"},
        {"\"C:\\100%25\\%FF \"", "C:\\100%25\\%FF "},
        {"\"\" /a\"\"", "\" /a\""},
        {"\" \"", " "},
    };
    for (const auto& [text, value] : cases) {
        auto settings = with_builtin_defaults();
        settings.read("[Main]\nwowpath = " + text + "\n");
        EXPECT_EQ(settings.get("Main", "WowPath"), value) << text;
    }
}

// Every value over a small alphabet that holds each character the forms treat specially reads
// back as written, and every text a line can hold is written back as it was read.
TEST(Settings, ValueFormsAreExactInverses) {
    // Eleven bytes: each character the value forms treat specially, plus one plain letter.
    const std::string alphabet = std::string("a \"%0A\n\r\xFF\xC3\xA9");
    std::vector<std::string> texts = {""};
    // Builds every string of up to four alphabet bytes level by level: 1 + 11 + 121 + 1331 + 14641
    // = 16105 values. texts[begin, end) holds the strings of the current length, and each of them
    // is extended by every byte.
    for (std::size_t begin = 0, length = 0; length < 4; ++length) {
        const auto end = texts.size();
        for (std::size_t i = begin; i < end; ++i) {
            for (const char c : alphabet) {
                texts.push_back(texts[i] + c);
            }
        }
        // Moves begin past the strings just extended, so the next pass only lengthens the newest,
        // longest ones.
        begin = end;
    }
    for (const auto& value : texts) {
        // No defaults are set here, so the written [DEFAULT] section is empty and only [Main]
        // carries the value.
        Settings settings;
        settings.set("Main", "key", value);
        const auto file = settings.write("\n");
        Settings again;
        // ASSERT stops at the first failure so that thousands of values do not each report one.
        ASSERT_TRUE(again.read(file).empty()) << file;
        ASSERT_EQ(again.get("Main", "key"), value) << file;

        // A line can hold a value that is non-empty, has no CR or LF, has no blank at either end
        // and is valid UTF-8. Such a text read straight from a file must be written back
        // unchanged, even when it looks quoted or escaped.
        const bool a_line_can_hold_it =
            !value.empty() && value.find_first_of("\r\n") == std::string::npos &&
            value.front() != ' ' && value.back() != ' ' && utf8::is_valid(value);
        if (a_line_can_hold_it) {
            const auto line = "[Main]\nkey = " + value + "\n\n";
            Settings read;
            read.read(line);
            ASSERT_EQ(read.write("\n"), "[DEFAULT]\n\n" + line);
        }
    }
}

// parse_bool accepts 1/yes/true/on and 0/no/false/off in any case, and gives an empty optional for
// anything else, the empty string included. get_bool then falls back on its default.
TEST(Settings, BooleanWords) {
    const std::vector<std::pair<std::string, std::optional<bool>>> cases = {
        {"1", true},      {"yes", true},  {"TRUE", true}, {"On", true}, {"0", false}, {"no", false},
        {"False", false}, {"OFF", false}, {"maybe", {}},  {"", {}},     {"2", {}},    {"truee", {}},
    };
    for (const auto& [word, expected] : cases) {
        EXPECT_EQ(Settings::parse_bool(word), expected) << word;
        Settings settings;
        settings.set("Main", "PTRSupport", word);
        // Checking both fallbacks proves that a recognized word decides the answer by itself and
        // that any other word always yields the fallback.
        EXPECT_EQ(settings.get_bool("Main", "PTRSupport", true), expected.value_or(true)) << word;
        EXPECT_EQ(settings.get_bool("Main", "PTRSupport", false), expected.value_or(false)) << word;
    }
}

}  // namespace
