/*
 * Checks the utf8 helpers: is_valid, with_replacement, which puts U+FFFD in place of bad bytes,
 * and drop_first_and_last, which strips one whole character from each end. Every table row gives
 * the input and the expected output, and each repaired string must itself be valid.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    std::string bytes;
    bool valid;
    std::string repaired;
};

TEST(Utf8, ValidityAndRepair) {
    const std::string fffd = "\xEF\xBF\xBD";
    // The bad rows fix how many replacements come out. A sequence cut short gives one U+FFFD for
    // the broken part, while overlong, surrogate and out-of-range forms give one for each byte,
    // for example three for the three-byte surrogate.
    const std::vector<Case> cases = {
        {"", true, ""},
        {"plain ASCII\r\n", true, "plain ASCII\r\n"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true,
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xEF\xBB\xBF## Version: 1", true, "\xEF\xBB\xBF## Version: 1"},
        {"caf\xE9", false, "caf" + fffd},  // Latin-1
        {"a\xFF\xFE"
         "b",
         false, "a" + fffd + fffd + "b"},
        {"\xC3", false, fffd},                                   // cut short at the end
        {"\xE2\x82x", false, fffd + "x"},                        // one replacement per bad subpart
        {"\xC0\xAF", false, fffd + fffd},                        // overlong
        {"\xED\xA0\x80", false, fffd + fffd + fffd},             // surrogate
        {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // past U+10FFFF
        {"\x80", false, fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::is_valid(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(utf8::with_replacement(c.bytes), c.repaired) << c.bytes;
        EXPECT_TRUE(utf8::is_valid(utf8::with_replacement(c.bytes))) << c.bytes;
    }
}

TEST(Utf8, DropsFirstAndLastCharacter) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"_retail_", "retail"},
        {"_classic_era_", "classic_era"},
        {"_ptr", "pt"},
        {"__", ""},
        {"_", ""},
        {"", ""},
        {"_\xC3\xA9t\xC3\xA9_", "\xC3\xA9t\xC3\xA9"},
        {"_test\xC3\xA9", "test"},
        {"\xC3\xA9x\xE2\x82\xAC", "x"},
    };
    // A multi-byte character at either end is removed whole, not byte by byte. Strings of one
    // character or none come out empty.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(utf8::drop_first_and_last(text), expected) << text;
    }
}

}  // namespace
