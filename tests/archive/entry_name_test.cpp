#include "archive/entry_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Components = std::vector<std::string>;

struct NameCase {
    std::string name;
    Components windows;
    Components linux;
};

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

}  // namespace
