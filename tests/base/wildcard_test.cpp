/*
 * Checks three helpers. wildcard_match lets '*' stand for any run of characters and requires the
 * rest to match the whole name, under either case rule. name_case_for picks the case rule from the
 * system name. matching_entries lists the entries of one folder whose names match a pattern.
 */
#include "base/wildcard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

struct Case {
    std::string pattern;
    std::string name;
    bool sensitive;    // expected with the case-sensitive rule
    bool insensitive;  // expected with the case-insensitive rule
};

TEST(Wildcard, MatchesWholeNamesWithTheCaseRule) {
    // The rows pin the edges. "*Mainline.toc" matches the bare suffix but not "ainline.toc",
    // "*.md" needs the dot, and an empty pattern matches only an empty name.
    const std::vector<Case> cases = {
        {"*Mainline.toc", "Tavro_Mainline.toc", true, true},
        {"*Mainline.toc", "Mainline.toc", true, true},
        {"*Mainline.toc", "Tavro_mainline.TOC", false, true},
        {"*Mainline.toc", "Tavro_Mainline.toc.bak", false, false},
        {"*Mainline.toc", "Tavro_Mainline", false, false},
        {"*Mainline.toc", "ainline.toc", false, false},
        {"*Mainline.toc", "MainlineMainline.toc", true, true},
        {"*.md", "README.md", true, true},
        {"*.md", "README.MD", false, true},
        {"*.md", ".md", true, true},
        {"*.md", "md", false, false},
        {"*.md", "notes.md.txt", false, false},
        {"*ab", "aab", true, true},
        {"*a*b", "axxb", true, true},
        {"*a*b", "axxba", false, false},
        {"", "", true, true},
        {"", "a", false, false},
        {"*", "", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcard_match(c.pattern, c.name, NameCase::sensitive), c.sensitive)
            << c.pattern << " / " << c.name;
        EXPECT_EQ(wildcard_match(c.pattern, c.name, NameCase::insensitive), c.insensitive)
            << c.pattern << " / " << c.name;
    }
}

TEST(Wildcard, CaseRuleFollowsTheSystem) {
    EXPECT_EQ(name_case_for("Windows"), NameCase::insensitive);
    EXPECT_EQ(name_case_for("Linux"), NameCase::sensitive);
    EXPECT_EQ(name_case_for("Darwin"), NameCase::sensitive);
}

TEST(Wildcard, ListsMatchingEntriesOfOneFolderOnly) {
    TempDir dir;
    dir.write_file("a.md");
    dir.write_file("B.MD");
    dir.make_folder("folder.md");
    dir.write_file("sub/c.md");
    dir.write_file("d.txt");
    // The names are sorted because nothing here depends on the order of the folder listing. Each
    // entry must sit directly in the searched folder.
    const auto names = [&](NameCase rule) {
        std::vector<std::string> result;
        for (const auto& entry : matching_entries(dir.path(), "*.md", rule)) {
            EXPECT_EQ(entry.parent_path(), dir.path());
            result.push_back(entry.filename().string());
        }
        std::sort(result.begin(), result.end());
        return result;
    };
    // folder.md is listed because folders match as well as files. sub/c.md is not, because only
    // the folder itself is searched, not its subfolders.
    EXPECT_EQ(names(NameCase::sensitive), (std::vector<std::string>{"a.md", "folder.md"}));
    EXPECT_EQ(names(NameCase::insensitive),
              (std::vector<std::string>{"B.MD", "a.md", "folder.md"}));
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(matching_entries(dir.path() / "missing", "*", NameCase::sensitive).empty());
}

}  // namespace
