/*
 * Validates, decodes, encodes and repairs UTF-8 byte by byte. The private sequence_length is the
 * only validator: it checks the lead byte and the allowed range of each following byte. When it
 * rejects a sequence it reports how many bytes form the maximal ill-formed subpart; is_valid
 * ignores that count, while with_replacement skips that many bytes after writing one U+FFFD.
 * decode assumes a length that sequence_length accepted, and drop_first_and_last only looks at
 * continuation-byte bits without validating anything.
 */
#include "base/utf8.h"

#include <cstddef>

namespace utf8 {
namespace {

// Length of the well-formed sequence that starts at `at`, or 0 when it is ill-formed. On 0,
// `bad` receives the length of the maximal ill-formed subpart to replace.
std::size_t sequence_length(std::string_view bytes, std::size_t at, std::size_t& bad) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    // Lead bytes rejected below (0x80 to 0xC1, 0xF5 and up) keep this default, so exactly one byte
    // is replaced.
    bad = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // A sequence cut off by the end of the input: the lead and the i-1 good continuation bytes
        // so far form the bad subpart, so a trailing E2 82 gives bad = 2 and a single U+FFFD.
        if (at + i >= bytes.size()) {
            bad = i;
            return 0;
        }
        const unsigned char next = byte(at + i);
        // Only the second byte has a narrowed range. E0 80 fails here with bad = 1, so
        // with_replacement writes one U+FFFD for E0 and another for the lone 80.
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        if (next < min || next > max) {
            bad = i;
            return 0;
        }
    }
    return length;
}

}  // namespace

std::size_t sequence_length(std::string_view bytes, std::size_t at) {
    std::size_t bad = 0;
    return sequence_length(bytes, at, bad);
}

char32_t decode(std::string_view bytes, std::size_t at, std::size_t length) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (length == 1) {
        return lead;
    }
    // 0x7F >> length keeps the lead's payload bits: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for 4.
    // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t code_point = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        code_point = (code_point << 6) | (static_cast<unsigned char>(bytes[at + i]) & 0x3F);
    }
    return code_point;
}

void append(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        // U+20AC gives E2, then 0x80 | 0x02, then 0x80 | 0x2C, which is E2 82 AC.
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool is_valid(std::string_view bytes) {
    std::size_t bad = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto length = sequence_length(bytes, at, bad);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string with_replacement(std::string_view bytes) {
    std::string text;
    // This is only a lower bound, because each replaced byte or subpart becomes three bytes.
    text.reserve(bytes.size());
    std::size_t bad = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        if (const auto length = sequence_length(bytes, at, bad)) {
            text.append(bytes.substr(at, length));
            at += length;
        } else {
            text += "\xEF\xBF\xBD";
            // bad is always at least 1, so the loop always advances.
            at += bad;
        }
    }
    return text;
}

std::string drop_first_and_last(std::string_view text) {
    const auto is_continuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    if (text.empty()) {
        return {};
    }
    // begin starts at byte 1 and skips continuation bytes to reach the lead of the second
    // character, while end walks back from the last byte to the lead of the last character. For 61
    // C3 A9 62 this keeps bytes 1 and 2, the é. For C3 A9 alone, begin reaches 2 and end stays 1,
    // giving an empty result.
    std::size_t begin = 1;
    while (begin < text.size() && is_continuation(begin)) {
        ++begin;
    }
    std::size_t end = text.size() - 1;
    while (end > begin && is_continuation(end)) {
        --end;
    }
    return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

}  // namespace utf8
