/*
 * Pins down, as tables of names and expected results, how archive entry names turn into path
 * components for a named system. It also covers which names count as folder entries or as single
 * plain names, which break the length and depth limits, and how a long name is cut for display.
 * The system is passed as a plain string such as "Windows", "Linux" or "Darwin".
 */
#include "archive/entry_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Components = std::vector<std::string>;

// One name with the components expected on Windows and on Linux; Darwin is checked against the
// Linux column.
struct NameCase {
    std::string name;
    Components windows;
    Components linux;
};

// Leading slashes, "." and ".." are dropped rather than resolved, so "a/./b/../c" keeps b. Only
// Windows splits at backslashes, turns ':' and <>|?*" into '_' and strips trailing dots, so "..."
// leaves no component there. A leading drive prefix such as "C:" or "a:" is stripped on every
// system, which leaves "\evil" as one Linux name.
const NameCase name_cases[] = {
    {"Tavro/Tavro.toc", {"Tavro", "Tavro.toc"}, {"Tavro", "Tavro.toc"}},
    {"/etc/passwd", {"etc", "passwd"}, {"etc", "passwd"}},
    {"//server/share/x", {"server", "share", "x"}, {"server", "share", "x"}},
    {"../../x", {"x"}, {"x"}},
    {"a/./b/../c", {"a", "b", "c"}, {"a", "b", "c"}},
    {"..\\..\\x", {"x"}, {"..\\..\\x"}},
    {"C:\\evil", {"evil"}, {"\\evil"}},
    {"C:/Windows/evil.dll", {"Windows", "evil.dll"}, {"Windows", "evil.dll"}},
    {"a:b", {"b"}, {"b"}},
    {"dir/a:b", {"dir", "a_b"}, {"dir", "a:b"}},
    {"trail.", {"trail"}, {"trail."}},
    {"dots.../x", {"dots", "x"}, {"dots...", "x"}},
    {"...", {}, {"..."}},
    {"<>|?*\"", {"______"}, {"<>|?*\""}},
    {"Tavro\\Locale\\deDE.lua", {"Tavro", "Locale", "deDE.lua"}, {"Tavro\\Locale\\deDE.lua"}},
    {"Tavro/", {"Tavro"}, {"Tavro"}},
    {"caf\xc3\xa9/x", {"caf\xc3\xa9", "x"}, {"caf\xc3\xa9", "x"}},
    {"", {}, {}},
    {"/", {}, {}},
    {"../", {}, {}},
};

TEST(EntryName, ComponentsPerSystem) {
    for (const auto& row : name_cases) {
        EXPECT_EQ(entry_path_components(row.name, "Windows"), row.windows) << row.name;
        EXPECT_EQ(entry_path_components(row.name, "Linux"), row.linux) << row.name;
        EXPECT_EQ(entry_path_components(row.name, "Darwin"), row.linux) << row.name;
    }
}

// A trailing separator marks a folder entry, and a backslash counts as one only on Windows; an
// empty name is never a folder.
TEST(EntryName, FolderEntries) {
    EXPECT_TRUE(is_folder_entry_name("Tavro/", "Linux"));
    EXPECT_TRUE(is_folder_entry_name("Tavro\\", "Windows"));
    EXPECT_FALSE(is_folder_entry_name("Tavro\\", "Linux"));
    EXPECT_FALSE(is_folder_entry_name("Tavro", "Windows"));
    EXPECT_FALSE(is_folder_entry_name("", "Windows"));
}

TEST(EntryName, PlainNames) {
    struct Row {
        std::string name;
        bool windows;
        bool linux;
    };
    // A plain name is one component that needs no change: never empty, "." or "..", and free of
    // '/' and drive prefixes on every system. Windows also refuses backslashes, colons and a
    // trailing dot or space, while leading dots and inner spaces pass.
    const Row rows[] = {
        {"Tavro", true, true},
        {"Tavro_Options", true, true},
        {".github", true, true},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"a/b", false, false},
        {"/Tavro", false, false},
        {"Tavro/", false, false},
        {"a\\b", false, true},
        {"..\\x", false, true},
        {"C:", false, false},
        {"C:\\Windows", false, false},
        {"C:Tavro", false, false},
        {"Tav:ro", false, true},
        {"...", false, true},
        {" ", false, true},
        {". .", false, true},
        {"Tavro.", false, true},
        {"Tavro ", false, true},
        {".Tavro", true, true},
        {"Ta vro", true, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(is_plain_name(row.name, "Windows"), row.windows) << row.name;
        EXPECT_EQ(is_plain_name(row.name, "Linux"), row.linux) << row.name;
    }
}

// `count` components of `length` bytes each, joined by `separator`.
std::string path_of(std::size_t count, std::size_t length, const std::string& separator = "/") {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        // Each component repeats one letter, cycling from 'a', so path_of(3, 2) gives "aa/bb/cc".
        path += (i == 0 ? "" : separator) + std::string(length, 'a' + static_cast<char>(i % 26));
    }
    return path;
}

TEST(EntryName, LimitsOfWhatAnEntryMayDemand) {
    struct Row {
        std::string label;
        std::string name;
        bool windows, darwin, linux;  // whether each keeps the limits
    };
    // Limits apply to what is left after dropping, as the 3000 leading slashes show. Worked
    // lengths: 129 + 1 + 129 = 259 passes Windows and 260 fails; path_of(4, 255) is 1023 bytes,
    // too long only for Windows; path_of(5, 204) is 1024, too long for Darwin too; path_of(17,
    // 240) is 4096, too long everywhere. path_of(66, 1) is 65 folders and a file.
    const Row rows[] = {
        {"component of 255 bytes", std::string(255, 'x'), true, true, true},
        {"component of 256 bytes", "Tavro/" + std::string(256, 'x') + "/x.lua", false, false,
         false},
        {"component of 256 bytes only after a backslash", "Tavro\\" + std::string(250, 'x'), true,
         false, false},
        {"a file in 64 folders", path_of(65, 1), true, true, true},
        {"a file in 65 folders", path_of(66, 1), false, false, false},
        {"a folder entry 64 deep", path_of(64, 1) + "/", true, true, true},
        {"a folder entry 65 deep", path_of(65, 1) + "/", false, false, false},
        {"65 folders by backslashes", path_of(66, 1, "\\"), false, true, true},
        {"dropped parts count for nothing", std::string(3000, '/') + path_of(65, 1), true, true,
         true},
        {"path of 259", path_of(1, 129) + "/" + std::string(129, 'x'), true, true, true},
        {"path of 260", path_of(1, 129) + "/" + std::string(130, 'x'), false, true, true},
        {"path of 1023", path_of(4, 255), false, true, true},
        {"path of 1024", path_of(5, 204), false, false, true},
        {"path of 4095", path_of(16, 255), false, false, true},
        {"path of 4096", path_of(17, 240), false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // entry_name_problem yields something that tests false when the name keeps every limit, so
        // negating it says whether the name passes.
        EXPECT_EQ(!entry_name_problem(row.name, "Windows"), row.windows);
        EXPECT_EQ(!entry_name_problem(row.name, "Darwin"), row.darwin);
        EXPECT_EQ(!entry_name_problem(row.name, "Linux"), row.linux);
    }
    EXPECT_EQ(entry_name_problem(path_of(66, 1), "Linux"), "lies deeper than 64 folders");
}

TEST(EntryName, AShownNameIsCutAtACharacter) {
    EXPECT_EQ(shown_entry_name("Tavro/Tavro.toc"), "Tavro/Tavro.toc");
    const std::string long_name = std::string(99, 'x') + "\xc3\xa9" + std::string(5000, 'y');
    // Only the 99 x's are kept: the two-byte sequence starting at byte 99 is dropped whole rather
    // than split, and a three-byte marker follows.
    EXPECT_EQ(shown_entry_name(long_name), std::string(99, 'x') + "\xe2\x80\xa6");
}

}  // namespace
