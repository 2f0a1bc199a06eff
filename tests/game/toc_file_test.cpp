/*
 * Checks toc_file::version_of on single header texts. Each text is paired with the version string
 * it should give. An empty expectation means no version, because a missing result is printed as
 * the empty string.
 */
#include "game/toc_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The text-level rules that the on-disk detection tests do not reach on their own.
TEST(TocFile, VersionOfText) {
    // Only a line starting exactly "## Version:" counts, and a version must start with a digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"## Version: 13.74", "13.74"},
        {"\n\n## Version: 1.0", "1.0"},
        {"## Version: build 7 (1.2)", "7"},
        {"## Version: 1.2.3.4", "1.2.3.4"},
        {"## Version: 2.0\r\n", "2.0"},
        {"## Versions: 3.1", ""},
        {"# Version: 1.0", ""},
        {"##  Version: 1.0", ""},
        {"## Version 1.0", ""},
        {"## Version: .", ""},
        {"## Version: .5", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        const auto version = toc_file::version_of(text);
        EXPECT_EQ(version ? version->to_string() : "", expected) << text;
    }
}

}  // namespace
