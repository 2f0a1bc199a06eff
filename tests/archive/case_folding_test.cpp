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
