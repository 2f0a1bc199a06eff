/*
 * Tests fit_box_text, which shortens message texts to fit a box on screen, and FittingDialogs,
 * which applies it to what it passes on. Short texts pass unchanged. A very long line keeps its
 * start and end around an ellipsis and stays valid UTF-8. Many lines are cut at the end once the
 * estimated rows reach the box's height.
 */
#include "gui/fitting_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "support/scripted_dialogs.h"

namespace {

const std::string ellipsis = "\xe2\x80\xa6";

// Splits on '\n' and keeps empty pieces, so "a\n\nb" gives {"a", "", "b"} and a trailing newline
// gives a final empty line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

TEST(FittingDialogs, TheProgramsOwnTextsPassUnchanged) {
    for (const std::string text :
         {"A new version of Quelm Client was released.\nDo you want to proceed with the update?",
          "Failed to install Tavro in: Retail.\n\nRetail: Cannot write "
          "/home/player/Games/World of Warcraft/_retail_/Interface/AddOns/Tavro/core.lua: No "
          "space left on device\nThe previous version was kept there.",
          ""}) {
        // Texts already short enough, the empty one included, come back byte for byte.
        EXPECT_EQ(fit_box_text(text), text);
    }
}

// A reason or a path of thousands of characters keeps both its ends, whole characters only.
TEST(FittingDialogs, AVeryLongLineKeepsItsStartAndEnd) {
    std::string path = "/start";
    for (int i = 0; i < 1000; ++i) {
        // The segment is repeated 1000 times, which pushes the line to thousands of bytes.
        path += "/caf\xc3\xa9";
    }
    path += "/end.lua";
    const std::string fitted = fit_box_text("Cannot write " + path + ": too long");
    EXPECT_LE(fitted.size(), 400u);
    // Valid UTF-8 shows the cut fell between characters and never inside one.
    EXPECT_TRUE(utf8::is_valid(fitted));
    EXPECT_TRUE(fitted.starts_with("Cannot write /start/caf\xc3\xa9")) << fitted;
    EXPECT_TRUE(fitted.ends_with("/end.lua: too long")) << fitted;
    EXPECT_NE(fitted.find(ellipsis), std::string::npos);
}

// Many lines, long or short, stop where the box would grow past the screen.
TEST(FittingDialogs, ManyLinesStopAtTheBoxsHeight) {
    std::string text = "Failed to install Tavro in: many flavors.";
    for (int flavor = 0; flavor < 300; ++flavor) {
        text += "\n\nFlavor " + std::to_string(flavor) + ": " + std::string(150, 'r') +
                "\nThe previous version was kept there.";
    }
    const std::string fitted = fit_box_text(text);
    const auto lines = lines_of(fitted);
    EXPECT_EQ(lines.front(), "Failed to install Tavro in: many flavors.");
    EXPECT_EQ(lines.back(), ellipsis);
    // Without its final ellipsis, the fitted text is a prefix of the input, so lines are dropped
    // only from the end.
    EXPECT_TRUE(text.starts_with(fitted.substr(0, fitted.size() - ellipsis.size())));
    // Each line of 60 characters or fewer takes a row; a longer one wraps.
    std::size_t rows = 0;
    for (const auto& line : lines) {
        // Estimates rows as ceil(length / 60) with at least one. For example, "Flavor 0: " plus
        // 150 characters is 160 characters and takes 3 rows; an empty line takes 1.
        rows += std::max<std::size_t>(1, (line.size() + 59) / 60);
    }
    EXPECT_LE(rows, 32u);
    // The estimate must land between 28 and 32 rows: close to the limit, but not past it.
    EXPECT_GE(rows, 28u);
}

TEST(FittingDialogs, QuestionsAndErrorsBothPassThroughIt) {
    ScriptedDialogs inner;
    // The wrapper passes the fitted text to the inner dialogs and hands the inner answer back.
    FittingDialogs dialogs(inner);
    const std::string long_text(5000, 'x');
    inner.answer_yes_no(true);
    EXPECT_TRUE(dialogs.ask_yes_no(long_text));
    dialogs.show_error(long_text);
    ASSERT_EQ(inner.shown().size(), 2u);
    for (const auto& shown : inner.shown()) {
        EXPECT_EQ(shown.text, fit_box_text(long_text));
        EXPECT_LT(shown.text.size(), 300u);
    }
}

}  // namespace
