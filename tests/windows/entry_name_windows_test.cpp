// Zip entry names on Windows: the mapped components are names Windows stores as given, inside the
// target folder. Unmapped, "dir/a:b" would write the stream "b" of a file "dir/a", "trail." would
// lose its dot silently, and drive letters ("a:b" is the file b on drive A:) or ".." would leave
// the folder.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/entry_name.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct EntryRow {
    const char* name;
    std::vector<std::string> components;
};

// Every file below `folder`, as "/"-joined UTF-8 relative paths.
std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            auto relative = platform::path_to_utf8(fs::relative(entry.path(), folder));
            std::replace(relative.begin(), relative.end(), '\\', '/');
            files.push_back(relative);
        }
    }
    return files;
}

}  // namespace

TEST(WindowsEntryNames, MappedNamesAreWrittenAsGivenInsideTheFolder) {
    const std::vector<EntryRow> rows = {
        {"a:b", {"b"}},
        {"dir/a:b", {"dir", "a_b"}},
        {"trail.", {"trail"}},
        {"Tavro/trail..", {"Tavro", "trail"}},
        {"C:\\evil", {"evil"}},
        {"C:evil.dll", {"evil.dll"}},
        {"..\\..\\x", {"x"}},
        {"../..\\Tavro/./x.lua", {"Tavro", "x.lua"}},
        {"\\\\server\\share\\y", {"server", "share", "y"}},
        {"<>|?*\"", {"______"}},
        {"Tavro\\Media\\logo.tga", {"Tavro", "Media", "logo.tga"}},
    };
    for (const auto& row : rows) {
        const TempDir temp;
        const fs::path target = temp.make_folder("AddOns");
        const auto components = entry_path_components(row.name, "Windows");
        ASSERT_EQ(components, row.components) << row.name;

        fs::path file = target;
        for (const auto& component : components) {
            file /= platform::path_from_utf8(component);
        }
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";

        std::string expected;
        for (const auto& component : components) {
            expected += (expected.empty() ? "" : "/") + component;
        }
        EXPECT_EQ(files_below(temp.path()), std::vector<std::string>{"AddOns/" + expected})
            << row.name;
    }
}
