#include "gui/fitting_dialogs.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

constexpr std::size_t max_line_characters = 200;
// A box wraps its text at about half the screen's width, no wider than 500 pixels: some 60
// characters a row at the usual font sizes. 32 rows leave room for the title, the icon and the
// button on a screen 768 pixels high.
constexpr std::size_t characters_per_row = 60;
constexpr std::size_t max_rows = 32;
constexpr std::string_view ellipsis = "\xe2\x80\xa6";  // "…"

// The byte offset where each character of `line` (UTF-8) begins.
std::vector<std::size_t> character_starts(std::string_view line) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < line.size(); ++at) {
        // Continuation bytes are 10xxxxxx.
        if ((static_cast<unsigned char>(line[at]) & 0xc0) != 0x80) {
            starts.push_back(at);
        }
    }
    return starts;
}

// The line's start and end around "…", when it is too long: both ends of a path or a reason say
// the most.
std::string shortened_line(std::string_view line) {
    const auto starts = character_starts(line);
    if (starts.size() <= max_line_characters) {
        return std::string(line);
    }
    const std::size_t head = max_line_characters * 2 / 3;
    const std::size_t tail = max_line_characters - head - 1;
    return std::string(line.substr(0, starts[head])) + std::string(ellipsis) +
           std::string(line.substr(starts[starts.size() - tail]));
}

std::size_t rows_of(std::string_view line) {
    const std::size_t characters = character_starts(line).size();
    return std::max<std::size_t>(1, (characters + characters_per_row - 1) / characters_per_row);
}

}  // namespace

std::string fit_box_text(std::string_view text) {
    std::string fitted;
    std::size_t rows = 0;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = shortened_line(text.substr(start, end - start));
        // The last row is kept for the "…" that says more was cut.
        const std::size_t room = end == text.size() ? max_rows : max_rows - 1;
        if (rows + rows_of(line) > room) {
            fitted += ellipsis;
            return fitted;
        }
        rows += rows_of(line);
        fitted += line;
        if (end == text.size()) {
            return fitted;
        }
        fitted += '\n';
        start = end + 1;
    }
}
