// Wildcard matching of real folder listings under the Windows rule: letter case is ignored, and
// a name matches only when it ends as the pattern does. (The system's own wildcard search also
// matches 8.3 short names, so "*.toc" takes "x.toc_old"; the rule does not inherit that.)
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/wildcard.h"
#include "game/toc_file.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> matched_names(const fs::path& folder, std::string_view pattern) {
    std::vector<std::string> names;
    for (const auto& path : matching_entries(folder, pattern, name_case_for("Windows"))) {
        names.push_back(platform::path_to_utf8(path.filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(WindowsNameMatching, TocFileEndsInMainlineTocInAnyLetterCase) {
    const TempDir temp;
    const std::vector<std::pair<std::string, bool>> names = {
        {"Tavro_Mainline.toc", true},   {"Tavro_MAINLINE.TOC", true},
        {"tavro_mainline.Toc", true},   {"Mainline.toc", true},
        {"MAINLINE.TOC", true},         {"Tavro_Mainline.toc_old", false},
        {"Tavro_Mainline.tocx", false}, {"Tavro_Mainline.to", false},
        {"Tavro_Classic.toc", false},   {"Tavro.toc", false},
    };
    // One folder per name: the folders are case-insensitive, so the names cannot share one.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto folder = temp.make_folder("addon" + std::to_string(i));
        temp.write_file(folder / names[i].first, "## Version: 1.0\n");
        const auto expected =
            names[i].second ? std::vector<std::string>{names[i].first} : std::vector<std::string>{};
        EXPECT_EQ(matched_names(folder, toc_file::name_pattern), expected) << names[i].first;
    }
}

TEST(WindowsNameMatching, MarkdownCleanupMatchesEndingsOnly) {
    const TempDir temp;
    for (const char* name : {"README.MD", "Changes.Md", "notes.md_old", "guide.mdx", "md"}) {
        temp.write_file(name, "x");
    }
    EXPECT_EQ(matched_names(temp.path(), "*.md"),
              (std::vector<std::string>{"Changes.Md", "README.MD"}));
}
