#include "archive/case_folding.h"

#include <gtest/gtest.h>

#include <string>

TEST(CaseFolding, FoldsEachCharacterAsSimpleFoldingDoes) {
    const struct {
        const char* label;
        std::string text;
        std::string folded;
    } rows[] = {
        {"ASCII", "Quelm Client.APP/UP", "quelm client.app/up"},
        {"Latin beyond ASCII", "\xc3\x84\xc3\x96\xc3\x9c", "\xc3\xa4\xc3\xb6\xc3\xbc"},
        // Simple folding keeps one character for one: capital sharp s is sharp s, not "ss".
        {"capital sharp s", "\xe1\xba\x9e", "\xc3\x9f"},
        {"final sigma", "\xcf\x82\xce\xa3", "\xcf\x83\xcf\x83"},
        {"Kelvin sign", "\xe2\x84\xaa", "k"},
        {"four-byte letter (Deseret)", "\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},
        {"no case", "123 \xe6\x97\xa5\xe6\x9c\xac", "123 \xe6\x97\xa5\xe6\x9c\xac"},
        {"bytes that are no UTF-8 stay", "A\xff\xc0\xafZ\xf8\x90\x80\x80\xed\xa0\x80",
         "a\xff\xc0\xafz\xf8\x90\x80\x80\xed\xa0\x80"},
        {"a sequence cut short", "B\xc3", "b\xc3"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(fold_case(row.text), row.folded) << row.label;
    }
}

// The default macOS disk: composed and decomposed letters are one name, in any case.
TEST(CaseFolding, FoldsNamesAsTheMacosDiskComparesThem) {
    const std::string e_acute_decomposed = "e\xcc\x81";
    const struct {
        const char* label;
        std::string text;
        std::string folded;
    } rows[] = {
        {"composed e acute", "caf\xc3\xa9", "caf" + e_acute_decomposed},
        {"decomposed e acute", "caf" + e_acute_decomposed, "caf" + e_acute_decomposed},
        {"capital E acute", "CAF\xc3\x89", "caf" + e_acute_decomposed},
        // A decomposition that holds a character with a decomposition of its own: U+1E69.
        {"s with dot below and dot above", "\xe1\xb9\xa9", "s\xcc\xa3\xcc\x87"},
        // Marks in either order are one name: dot below (class 220) before dot above (230).
        {"marks out of canonical order", "s\xcc\x87\xcc\xa3", "s\xcc\xa3\xcc\x87"},
        {"Angstrom sign", "\xe2\x84\xab", "a\xcc\x8a"},
        {"Hangul syllable with a final", "\xea\xb0\x81", "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8"},
        {"Hangul syllable without a final", "\xea\xb0\x80", "\xe1\x84\x80\xe1\x85\xa1"},
        {"ASCII", "Quelm Client.APP", "quelm client.app"},
        {"bytes that are no UTF-8 stay", "\xc3\x89\xff\xc3", e_acute_decomposed + "\xff\xc3"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(fold_name_as_macos(row.text), row.folded) << row.label;
    }
    // Only the macOS check folds composition.
    EXPECT_NE(fold_case("caf\xc3\xa9"), fold_case("caf" + e_acute_decomposed));
}
