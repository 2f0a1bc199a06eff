/*
 * Checks the reader of registry text files through two functions: decode, which unescapes one
 * quoted string, and read_string, which finds a named string value under a named key. The first
 * test runs escape rules row by row and checks both the decoded text and the offset where decoding
 * stopped. The second builds whole files from fragments and checks which value, if any,
 * read_string returns for the key and value name it is given.
 */
#include "core/system_reg.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The key as callers name it, with single backslashes; the file text doubles each one.
const std::string game_key = "Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft";
// A section header for that key as the file writes it, with a number after the bracket and a #time
// line below; rows append their value lines to it.
const std::string game_section =
    "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of "
    "Warcraft] 1700000000\n#time=1da3f2b9c6e4a10\n";

struct DecodeCase {
    std::string label;
    // Decoding starts here, so the opening quote is already consumed.
    std::string text;  // what follows the opening quote
    // nullopt where decode must fail because no unescaped closing quote follows.
    std::optional<std::string> decoded;
    // The offset just past the closing quote. In the plain row seventeen characters come before
    // the quote, so end is 18 and "=x" is left to the caller. Every other row ends with its quote,
    // so 0 stands for text.size().
    std::size_t end = 0;  // 0: just after the last character of `text`
};

TEST(SystemReg, DecodesWineEscapes) {
    // The rows show that \x takes at most four hex digits and stops sooner at a non-hex character.
    // Results are written as UTF-8, with surrogate pairs joined. A lone surrogate and an invalid
    // raw byte both become the same three bytes. An escaped unknown character stays as itself. The
    // control and octal row is built with an explicit length of 6 because it holds a NUL, which
    // would end a plain literal.
    const std::vector<DecodeCase> cases = {
        {"plain", "World of Warcraft\"=x", "World of Warcraft", 18},
        {"backslashes", R"(C:\\Program Files (x86)\\World of Warcraft\\_retail_\\")",
         R"(C:\Program Files (x86)\World of Warcraft\_retail_\)"},
        {"quote", R"(say \"hi\"")", "say \"hi\""},
        {"four-digit hex before a hex letter", R"(Pr\x00e9f")",
         "Pr\xC3\xA9"
         "f"},
        {"short hex before a letter", R"(Pr\xe9s")", "Pr\xC3\xA9s"},
        {"CJK", R"(\x4e16\x754c")", "\xE4\xB8\x96\xE7\x95\x8C"},
        {"surrogate pair", R"(\xd83c\xdfae")", "\xF0\x9F\x8E\xAE"},
        {"lone surrogate", R"(a\xd83cb")",
         "a\xEF\xBF\xBD"
         "b"},
        {"control and octal", R"(a\tb\0c\101")", std::string("a\tb\0cA", 6)},
        {"unknown escape keeps the character", R"(\]\q")", "]q"},
        {"raw UTF-8 kept", "Pr\xC3\xA9\"", "Pr\xC3\xA9"},
        {"raw Latin-1 replaced", "Pr\xE9\"", "Pr\xEF\xBF\xBD"},
        {"no closing quote", R"(C:\\Games)", std::nullopt},
        {"escaped closing quote only", R"(C:\")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The second argument is the closing character decode looks for.
        const auto decoded = system_reg::decode(c.text, '"');
        // ASSERT ends the whole test on a mismatch, so later rows go unchecked; it also keeps the
        // dereference below off an empty optional.
        ASSERT_EQ(decoded.has_value(), c.decoded.has_value());
        if (decoded) {
            EXPECT_EQ(decoded->text, *c.decoded);
            EXPECT_EQ(decoded->end, c.end != 0 ? c.end : c.text.size());
        }
    }
}

struct ReadCase {
    std::string label;
    std::string text;
    // The text read_string must return, or nullopt when it finds no plain quoted string.
    std::optional<std::string> value;
};

TEST(SystemReg, ReadsTheTextValueOfTheGameKey) {
    const std::string header =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
        "#arch=win64\n\n";
    // This key also has an InstallPath, so a reader that ignored the key would return C:\Elsewhere
    // here.
    const std::string other_key =
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1700000000\n#time=1da3f2b9c6e4a10\n"
        "\"InstallPath\"=\"C:\\\\Elsewhere\"\n\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n\n";
    // The value as the file writes it, with doubled backslashes and both quotes, and then the text
    // it must decode to.
    const std::string retail = R"("C:\\Program Files (x86)\\World of Warcraft\\_retail_\\")";
    const std::string retail_text = R"(C:\Program Files (x86)\World of Warcraft\_retail_\)";
    // The rows require the key and the value name to match regardless of letter case, with escapes
    // in the section name decoded first. The whole key must match, so a subkey does not count. The
    // search must stay inside the key's own section. Blanks around '=' and CRLF line ends are
    // allowed. Typed forms such as str(2): and hex:, and the @ default value, do not count. An
    // unterminated quote or header yields nullopt, and the last assignment of a name wins.
    const std::vector<ReadCase> cases = {
        {"as Wine writes it",
         header + other_key + game_section + "\"GamePath\"=\"C:\\\\x\\\\Wow.exe\"\n" +
             "\"InstallPath\"=" + retail + "\n\"Version\"=dword:00000001\n\n" +
             "[System\\\\Select] 1700000000\n\"Current\"=dword:00000001\n",
         retail_text},
        {"Windows line ends", header + game_section + "\"InstallPath\"=" + retail + "\r\n",
         retail_text},
        {"key and value in other case",
         header +
             "[SOFTWARE\\\\WOW6432Node\\\\blizzard entertainment\\\\world of warcraft] 1\n"
             "\"installpath\"=" +
             retail + "\n",
         retail_text},
        {"key name with hex escapes",
         "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcr\\x0061ft] 1\n"
         "\"InstallPath\"=" +
             retail + "\n",
         retail_text},
        {"blanks around the equals sign", game_section + "\"InstallPath\" = " + retail + "\n",
         retail_text},
        {"non-ASCII escapes",
         game_section + R"("InstallPath"="D:\\Jeux\\Pr\x00e9f\\\x4e16\xd83c\xdfae\\_retail_")" +
             "\n",
         "D:\\Jeux\\Pr\xC3\xA9"
         "f\\\xE4\xB8\x96\xF0\x9F\x8E\xAE\\_retail_"},
        {"the value of another key only", header + other_key, std::nullopt},
        {"value after the key's section ended",
         game_section + "\n[Software\\\\Wow6432Node\\\\Other] 1\n\"InstallPath\"=" + retail + "\n",
         std::nullopt},
        {"a longer key that begins with the game's",
         "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft\\\\Capabilities] "
         "1\n\"InstallPath\"=" +
             retail + "\n",
         std::nullopt},
        {"expandable string", game_section + "\"InstallPath\"=str(2):" + retail + "\n",
         std::nullopt},
        {"binary value", game_section + "\"InstallPath\"=hex:43,00,3a,00,5c,00,\\\n  57,00,00,00\n",
         std::nullopt},
        {"default value only", game_section + "@=" + retail + "\n", std::nullopt},
        {"unterminated value", game_section + "\"InstallPath\"=\"C:\\\\Games\n", std::nullopt},
        {"unterminated section", "[Software\\\\Wow6432Node\n\"InstallPath\"=" + retail + "\n",
         std::nullopt},
        {"written twice: the later counts",
         game_section + "\"InstallPath\"=\"C:\\\\Old\"\n\"InstallPath\"=" + retail + "\n",
         retail_text},
        {"empty file", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The key goes in with single backslashes while every file doubles them, so read_string
        // must compare decoded names.
        EXPECT_EQ(system_reg::read_string(c.text, game_key, "InstallPath"), c.value);
    }
}

}  // namespace
