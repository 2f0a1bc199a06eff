#include "core/system_reg.h"

#include <cstdint>

#include "base/utf8.h"

namespace system_reg {
namespace {

constexpr char32_t replacement = 0xFFFD;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool is_octal(char c) {
    return c >= '0' && c <= '7';
}

char control_escape(char c) {
    switch (c) {
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'e':
            return '\x1b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'v':
            return '\v';
        default:
            return 0;
    }
}

// Builds UTF-8 from a mix of raw bytes and the UTF-16 code units that the escapes give, joining
// surrogate pairs that arrive as two escapes.
class Utf16Sink {
  public:
    void unit(std::uint16_t value) {
        if (value >= 0xDC00 && value <= 0xDFFF && high_ != 0) {
            utf8::append(out_, 0x10000 + ((char32_t(high_) - 0xD800) << 10) + (value - 0xDC00));
            high_ = 0;
            return;
        }
        flush();
        if (value >= 0xD800 && value <= 0xDBFF) {
            high_ = value;
        } else if (value >= 0xDC00 && value <= 0xDFFF) {
            utf8::append(out_, replacement);
        } else {
            utf8::append(out_, value);
        }
    }
    void byte(char c) {
        flush();
        out_ += c;
    }
    std::string finish() {
        flush();
        // Wine writes every non-ASCII character as an escape; raw bytes come from hand edits.
        return utf8::is_valid(out_) ? std::move(out_) : utf8::with_replacement(out_);
    }

  private:
    void flush() {
        if (high_ != 0) {
            utf8::append(out_, replacement);
            high_ = 0;
        }
    }

    std::string out_;
    std::uint16_t high_ = 0;
};

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view without_leading_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

// A line "name"=<data>: its name, and its text when the data is a plain string.
struct ValueLine {
    std::string name;
    std::optional<std::string> text;
};

std::optional<ValueLine> value_line(std::string_view line) {
    auto name = decode(line.substr(1), '"');
    if (!name) {
        return std::nullopt;
    }
    ValueLine result{std::move(name->text), std::nullopt};
    auto rest = without_leading_blanks(line.substr(1 + name->end));
    if (rest.empty() || rest.front() != '=') {
        return std::nullopt;
    }
    rest = without_leading_blanks(rest.substr(1));
    if (!rest.empty() && rest.front() == '"') {
        if (auto data = decode(rest.substr(1), '"')) {
            result.text = std::move(data->text);
        }
    }
    return result;
}

// Whether the section name at the start of `raw` (up to its closing "]" on the same line) is `key`.
// A system.reg holds tens of thousands of keys: plain characters and the escapes "\\" and "\]" are
// compared as they come, which rejects most names within a few characters, and a full decoding is
// left to the rare name that uses another escape.
bool section_is(std::string_view raw, std::string_view key) {
    std::size_t matched = 0;
    for (std::size_t at = 0; at < raw.size(); ++at) {
        char c = raw[at];
        if (c == ']') {
            return matched == key.size();
        }
        if (c == '\n') {
            return false;
        }
        if (c == '\\' && at + 1 < raw.size()) {
            c = raw[++at];
            if (c != '\\' && c != ']' && c != '[') {
                const auto section = decode(raw.substr(0, raw.find('\n')), ']');
                return section && equal_ignoring_case(section->text, key);
            }
        }
        if (matched == key.size() || ascii_lower(c) != ascii_lower(key[matched])) {
            return false;
        }
        ++matched;
    }
    return false;
}

// Where the next line that opens a section ("[" at its start) begins, from `from` on; the end of
// `text` when none does. Only the game's key is read, so the lines of the others are skipped whole.
std::size_t next_section(std::string_view text, std::size_t from) {
    for (auto at = text.find('[', from); at != std::string_view::npos;
         at = text.find('[', at + 1)) {
        if (at == 0 || text[at - 1] == '\n') {
            return at;
        }
    }
    return text.size();
}

}  // namespace

std::optional<Decoded> decode(std::string_view text, char closing) {
    Utf16Sink sink;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == closing) {
            return Decoded{sink.finish(), at + 1};
        }
        if (c != '\\' || at + 1 == text.size()) {
            sink.byte(c);
            ++at;
            continue;
        }
        const char escaped = text[++at];
        if (escaped == 'x' && at + 1 < text.size() && hex_digit(text[at + 1]) >= 0) {
            unsigned value = 0;
            for (int digits = 0; digits < 4 && at + 1 < text.size(); ++digits) {
                const int digit = hex_digit(text[at + 1]);
                if (digit < 0) {
                    break;
                }
                value = value * 16 + static_cast<unsigned>(digit);
                ++at;
            }
            sink.unit(static_cast<std::uint16_t>(value));
            ++at;
        } else if (is_octal(escaped)) {
            unsigned value = static_cast<unsigned>(escaped - '0');
            for (int digits = 1; digits < 3 && at + 1 < text.size() && is_octal(text[at + 1]);
                 ++digits) {
                value = value * 8 + static_cast<unsigned>(text[++at] - '0');
            }
            sink.unit(static_cast<std::uint16_t>(value));
            ++at;
        } else if (const char control = control_escape(escaped); control != 0) {
            sink.byte(control);
            ++at;
        } else {
            sink.byte(escaped);
            ++at;
        }
    }
    return std::nullopt;
}

std::optional<std::string> read_string(std::string_view reg_text, std::string_view key,
                                       std::string_view value) {
    constexpr auto npos = std::string_view::npos;
    std::optional<std::string> found;
    for (auto at = next_section(reg_text, 0); at < reg_text.size();
         at = next_section(reg_text, at + 1)) {
        if (!section_is(reg_text.substr(at + 1), key)) {
            continue;
        }
        // The key's values: the lines up to the next section. A key written twice adds to itself,
        // and a value written again replaces the earlier.
        at = reg_text.find('\n', at);
        while (at != npos && at + 1 < reg_text.size() && reg_text[at + 1] != '[') {
            const auto line_start = at + 1;
            at = reg_text.find('\n', line_start);
            auto line = reg_text.substr(line_start, at == npos ? npos : at - line_start);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            if (line.empty() || line.front() != '"') {
                continue;
            }
            if (auto entry = value_line(line); entry && equal_ignoring_case(entry->name, value)) {
                found = std::move(entry->text);
            }
        }
        if (at == npos) {
            break;
        }
    }
    return found;
}

}  // namespace system_reg
