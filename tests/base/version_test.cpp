/*
 * Checks Version parsing, ordering and display. VersionParse passes each text to both parse and
 * from_string: an accepted text must print in normal form, while a refused one must leave parse
 * empty and make from_string throw invalid_argument. VersionOrder compares each pair in both
 * directions. The last two tests cover the default value and the major, minor and display
 * accessors.
 */
#include "base/version.h"

#include <gtest/gtest.h>

#include <compare>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct ParseCase {
    std::string text;
    std::string to_string;  // "" when the text must be refused
};

// gtest calls PrintTo to name a failing parameter, so the text appears in quotes and leading or
// trailing spaces stay visible.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class VersionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VersionParse, ReadsOrRefuses) {
    const auto& c = GetParam();
    const auto version = Version::parse(c.text);
    if (c.to_string.empty()) {
        // The streamed message runs only when the expectation fails, that is, only when version
        // holds a value, so dereferencing it there is fine.
        EXPECT_FALSE(version) << "\"" << c.text << "\" read as " << version->to_string();
        EXPECT_THROW(Version::from_string(c.text), std::invalid_argument);
    } else {
        ASSERT_TRUE(version) << "\"" << c.text << "\" refused";
        EXPECT_EQ(version->to_string(), c.to_string);
    }
}

// Accepted texts lose leading zeros and a leading v or V ("v13.074" prints "13.74"). A '+' opening
// the suffix prints as '-', but a '+' later in the suffix is kept, as in "1.2-rc_1.b+x". Refused
// texts include empty parts, spaces, an empty suffix, control characters, non-ASCII bytes, '<',
// and a number beyond 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionParse,
    ::testing::Values(
        ParseCase{"13.74", "13.74"}, ParseCase{"13.074", "13.74"}, ParseCase{"1.1.10", "1.1.10"},
        ParseCase{"007", "7"}, ParseCase{"v13.74", "13.74"}, ParseCase{"V2", "2"},
        ParseCase{"13.74-beta", "13.74-beta"}, ParseCase{"v1.2+build.5", "1.2-build.5"},
        ParseCase{"", ""}, ParseCase{"v", ""}, ParseCase{".", ""}, ParseCase{"..", ""},
        ParseCase{"1..2", ""}, ParseCase{".5", ""}, ParseCase{"5.", ""}, ParseCase{"1.a", ""},
        ParseCase{"1.2-", ""}, ParseCase{"-1", ""}, ParseCase{" 1.2", ""}, ParseCase{"1.2 ", ""},
        ParseCase{"vv1", ""}, ParseCase{"99999999999999999999999", ""},
        ParseCase{"1.2-rc_1.b+x", "1.2-rc_1.b+x"}, ParseCase{"1.2-beta 2", ""},
        ParseCase{"1.2-x\n[INFO] forged", ""}, ParseCase{"1.2-\r", ""}, ParseCase{"1.2-<b>", ""},
        ParseCase{"1.2-caf\xC3\xA9", ""}));

struct OrderCase {
    std::string a;
    std::string b;
    std::strong_ordering expected;
};

void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << c.a << " vs " << c.b;
}

class VersionOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrder, ComparesBothWays) {
    const auto& c = GetParam();
    const auto a = Version::from_string(c.a);
    const auto b = Version::from_string(c.b);
    EXPECT_TRUE((a <=> b) == c.expected) << c.a << " vs " << c.b;
    // Swapping the pair must reverse the result. The expected ordering is turned into -1, 0 or 1
    // and compared from 0, so greater becomes less and equal stays equal.
    EXPECT_TRUE((b <=> a) == (0 <=> (c.expected == 0  ? 0
                                     : c.expected < 0 ? -1
                                                      : 1)))
        << c.b << " vs " << c.a;
    EXPECT_EQ(a == b, c.expected == 0);
}

// Missing trailing parts count as zero, and parts compare as numbers, not text, so "13.74" is
// above "13.8". A suffix sorts below its bare version but above the version before it.
INSTANTIATE_TEST_SUITE_P(
    Pairs, VersionOrder,
    ::testing::Values(OrderCase{"1.0", "1.0.0", std::strong_ordering::equal},
                      OrderCase{"1", "1.0.0.0", std::strong_ordering::equal},
                      OrderCase{"13.74", "13.8", std::strong_ordering::greater},
                      OrderCase{"1.1.10", "1.1.1", std::strong_ordering::greater},
                      OrderCase{"13.074", "13.74", std::strong_ordering::equal},
                      OrderCase{"v13.74", "13.74", std::strong_ordering::equal},
                      OrderCase{"2", "1.99.99", std::strong_ordering::greater},
                      OrderCase{"1.0.1", "1.0", std::strong_ordering::greater},
                      OrderCase{"13.74-beta", "13.74", std::strong_ordering::less},
                      OrderCase{"13.74-beta", "13.73", std::strong_ordering::greater},
                      OrderCase{"1.0-alpha", "1.0-beta", std::strong_ordering::less},
                      OrderCase{"0", "0.0", std::strong_ordering::equal}));

TEST(Version, DefaultIsVersionZero) {
    EXPECT_EQ(Version().to_string(), "0");
    EXPECT_EQ(Version(), Version::from_string("0.0.0"));
    EXPECT_LT(Version(), Version::from_string("0.0.1"));
}

TEST(Version, MajorMinorAndWindowForm) {
    struct Case {
        std::string text;
        std::uint64_t major;
        std::uint64_t minor;
        std::string display;
    };
    // display pads the minor number to two digits ("13.5" shows as "v13.05"), keeps a longer one
    // whole ("1.123"), and leaves out any third part.
    for (const auto& c : std::vector<Case>{{"13.5", 13, 5, "v13.05"},
                                           {"13.74.2", 13, 74, "v13.74"},
                                           {"13", 13, 0, "v13.00"},
                                           {"1.123", 1, 123, "v1.123"},
                                           {"13.074", 13, 74, "v13.74"}}) {
        const auto version = Version::from_string(c.text);
        EXPECT_EQ(version.major(), c.major) << c.text;
        EXPECT_EQ(version.minor(), c.minor) << c.text;
        EXPECT_EQ(version.display(), c.display) << c.text;
    }
}

}  // namespace
