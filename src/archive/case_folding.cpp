/*
 * Compares UTF-8 names the way a case-insensitive disk does. fold_case maps each well-formed
 * character through the folding table. fold_name_as_macos first puts each run of well-formed
 * characters into canonical decomposition, with combining marks ordered by class. It then folds
 * the run and decomposes it again. All three tables are searched by binary search, so each must
 * stay sorted ascending by its key. Bytes that start no well-formed sequence are copied through
 * one at a time and split runs.
 */
#include "archive/case_folding.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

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

struct Decomposition {
    char32_t from;
    char32_t to[4];  // unused places 0
};

constexpr Decomposition decompositions[] = {
#include "archive/decomposition_table.inc"
};

struct CombiningClass {
    char32_t of;
    unsigned char combining;
};

constexpr CombiningClass combining_classes[] = {
#include "archive/combining_class_table.inc"
};

// Binary search on a table sorted ascending by key(e); returns null when c is absent, and an
// unsorted table would silently miss rows.
template <typename Entry, std::size_t count, typename Key>
const Entry* find(const Entry (&table)[count], char32_t c, Key key) {
    const auto found =
        std::lower_bound(std::begin(table), std::end(table), c,
                         [&](const Entry& e, char32_t value) { return key(e) < value; });
    return found != std::end(table) && key(*found) == c ? found : nullptr;
}

// Characters missing from the table count as starters (class 0), which is what ends a run of marks
// in decomposed.
unsigned combining_class(char32_t c) {
    const auto* found = find(combining_classes, c, [](const CombiningClass& e) { return e.of; });
    return found ? found->combining : 0;
}

// Appends the full canonical decomposition of `c`; Hangul syllables by their formula.
void decompose(char32_t c, std::vector<char32_t>& out) {
    // Worked example: U+AC01 gives index 1, so lead 0x1100 + 1/588, vowel 0x1161 + (1%588)/28 =
    // 0x1161, and tail 0x11A7 + 1 = 0x11A8; U+AC00 has index 0 and gets no tail.
    constexpr char32_t syllables = 0xAC00, leads = 0x1100, vowels = 0x1161, tails = 0x11A7;
    constexpr char32_t vowel_count = 21, tail_count = 28, syllable_count = 11172;
    if (c >= syllables && c < syllables + syllable_count) {
        const char32_t index = c - syllables;
        out.push_back(leads + index / (vowel_count * tail_count));
        out.push_back(vowels + index % (vowel_count * tail_count) / tail_count);
        if (index % tail_count != 0) {
            out.push_back(tails + index % tail_count);
        }
        return;
    }
    const auto* found = find(decompositions, c, [](const Decomposition& e) { return e.from; });
    if (!found) {
        out.push_back(c);
        return;
    }
    // Parts are appended without being decomposed again, so each table row must already hold the
    // full decomposition.
    for (const char32_t part : found->to) {
        if (part != 0) {
            out.push_back(part);
        }
    }
}

// The canonical decomposition of `characters`, each run of combining marks sorted by class.
std::vector<char32_t> decomposed(const std::vector<char32_t>& characters) {
    std::vector<char32_t> out;
    for (const char32_t c : characters) {
        decompose(c, out);
    }
    // A starter at start gives an empty range; marks after it up to the next starter are sorted.
    // stable_sort keeps marks of equal class in their written order, so marks of class 230 then
    // 220 become 220, 230.
    for (auto start = out.begin(); start != out.end();) {
        const auto end =
            std::find_if(start, out.end(), [](char32_t c) { return combining_class(c) == 0; });
        std::stable_sort(start, end, [](char32_t a, char32_t b) {
            return combining_class(a) < combining_class(b);
        });
        // Steps past the starter that ended the range, so starters never move.
        start = end == out.end() ? end : end + 1;
    }
    return out;
}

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
        // Length 0 marks a byte that starts no well-formed sequence; it is copied and the scan
        // advances one byte.
        if (length == 0) {
            out += text[at++];
            continue;
        }
        utf8::append(out, folded(utf8::decode(text, at, length)));
        at += length;
    }
    return out;
}

std::string fold_name_as_macos(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each run of well-formed characters is folded whole; a byte that is no UTF-8 stays.
    std::vector<char32_t> run;
    // On an empty run flush appends nothing, so calling it at every bad byte and at the end needs
    // no check.
    const auto flush = [&] {
        auto characters = decomposed(run);
        for (char32_t& c : characters) {
            c = folded(c);
        }
        // Folding may give a character that decomposes further (the Angstrom sign's Å).
        for (const char32_t c : decomposed(characters)) {
            utf8::append(out, c);
        }
        run.clear();
    };
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8::sequence_length(text, at);
        if (length == 0) {
            // Flushing before copying the byte keeps the output in text order and stops a run from
            // spanning it.
            flush();
            out += text[at++];
            continue;
        }
        run.push_back(utf8::decode(text, at, length));
        at += length;
    }
    flush();
    return out;
}
