#include "archive/case_folding.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "base/utf8.h"

namespace {

struct Folding {
    char32_t from;
    char32_t to;
};

// ICU, which has this table, is not among the libraries of the Windows and macOS builds.
constexpr Folding foldings[] = {
#include "archive/case_folding_table.inc"
};

char32_t folded(char32_t c) {
    const auto found =
        std::lower_bound(std::begin(foldings), std::end(foldings), c,
                         [](const Folding& f, char32_t value) { return f.from < value; });
    return found != std::end(foldings) && found->from == c ? found->to : c;
}

}  // namespace

std::string fold_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8::sequence_length(text, at);
        if (length == 0) {
            out += text[at++];
            continue;
        }
        utf8::append(out, folded(utf8::decode(text, at, length)));
        at += length;
    }
    return out;
}
