// Version in the Windows build, beyond the shared version tests: a long is 32 bits on Windows,
// so a component above 2^32 shows any reading, printing or comparing through long.
#include <gtest/gtest.h>

#include "base/version.h"

TEST(WindowsVersion, ComponentsAbove32BitsSurvive) {
    const auto version = Version::from_string("4294967296.4294967297");
    EXPECT_EQ(version.major(), 4294967296ULL);
    EXPECT_EQ(version.to_string(), "4294967296.4294967297");
    EXPECT_EQ(version.display(), "v4294967296.4294967297");
    EXPECT_GT(version, Version::from_string("4294967295.9"));
    EXPECT_FALSE(Version::parse("18446744073709551616").has_value());
}
