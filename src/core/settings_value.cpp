#include "core/settings_value.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace settings_value {
namespace {

constexpr std::string_view blanks = " \t\f\v";
constexpr std::string_view hex_digits = "0123456789ABCDEF";

bool is_blank(char c) {
    return blanks.find(c) != std::string_view::npos;
}

bool has_edge_blank(std::string_view text) {
    return !text.empty() && (is_blank(text.front()) || is_blank(text.back()));
}

bool is_quoted(std::string_view text) {
    return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

std::string_view inner(std::string_view quoted) {
    return quoted.substr(1, quoted.size() - 2);
}

// Whether a line of the file can carry `value` as it is.
bool fits_a_line(std::string_view value) {
    return value.find_first_of("\r\n") == std::string_view::npos && utf8::is_valid(value);
}

std::string escaped(std::string_view value) {
    std::string text;
    for (std::size_t at = 0; at < value.size();) {
        const auto length = utf8::sequence_length(value, at);
        const char c = value[at];
        const bool at_an_end = at == 0 || at + 1 == value.size();
        if (length == 0 || c == '%' || c == '"' || c == '\r' || c == '\n' ||
            (at_an_end && is_blank(c))) {
            const auto byte = static_cast<unsigned char>(c);
            text += '%';
            text += hex_digits[byte >> 4];
            text += hex_digits[byte & 0x0F];
            ++at;
        } else {
            text.append(value.substr(at, length));
            at += length;
        }
    }
    return text;
}

// The value whose escaped form `text` is, when it is one: only the exact form escaped() gives for
// a value that does not fit a line, so that no other text is taken for it.
std::optional<std::string> escaped_value(std::string_view text) {
    if (text.empty() || text.front() == '"' || text.find('%') == std::string_view::npos) {
        return std::nullopt;
    }
    std::string value;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            value += text[at];
            continue;
        }
        const auto high = at + 1 < text.size() ? hex_digits.find(text[at + 1]) : std::string::npos;
        const auto low = at + 2 < text.size() ? hex_digits.find(text[at + 2]) : std::string::npos;
        if (high == std::string::npos || low == std::string::npos) {
            return std::nullopt;
        }
        value += static_cast<char>(high * 16 + low);
        at += 2;
    }
    if (fits_a_line(value) || escaped(value) != text) {
        return std::nullopt;
    }
    return value;
}

// Whether decode gives something else than `text`. Worked from the innermost pair of quotes
// outwards, so that a line of nothing but quotes costs no deep recursion.
bool reading_changes(std::string_view text) {
    std::vector<std::string_view> layers;
    for (; is_quoted(text); text = inner(text)) {
        layers.push_back(text);
    }
    bool changes = false;
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        const auto in = inner(*layer);
        changes = changes || has_edge_blank(in) || escaped_value(in).has_value();
    }
    return changes;
}

}  // namespace

std::string encode(std::string_view value) {
    if (!fits_a_line(value)) {
        return '"' + escaped(value) + '"';
    }
    if (has_edge_blank(value) || reading_changes(value)) {
        return '"' + std::string(value) + '"';
    }
    return std::string(value);
}

std::string decode(std::string_view text) {
    if (!is_quoted(text)) {
        return std::string(text);
    }
    const auto in = inner(text);
    if (has_edge_blank(in) || reading_changes(in)) {
        return std::string(in);
    }
    if (auto value = escaped_value(in)) {
        return std::move(*value);
    }
    return std::string(text);
}

}  // namespace settings_value
