// Wine's system.reg, searched for the game's installation folder as the Linux discovery does.
// Any decoded text, escaped as Wine writes it, decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/utf8.h"
#include "core/system_reg.h"
#include "fuzz_check.h"

namespace {

// The registry key under which read_string looks for the InstallPath value.
constexpr std::string_view game_key =
    "Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft";

// Appends one UTF-16 unit as a backslash, "x" and four lowercase hex digits, so 0xE9 gives
// "\x00e9"; those six characters and the NUL fit in escape.
void append_unit(std::string& out, unsigned unit) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%04x", unit);
    out += escape;
}

// Wine's form: ASCII as it is (with "\\" and "\"" escaped), everything else as UTF-16 units.
std::string escaped(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto length = utf8::sequence_length(text, at);
        fuzz::require(length > 0, "decoded text is not UTF-8");
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data() + at);
        // A lead byte keeps its low 7 - length bits (0x1F for two bytes), and each following byte
        // adds six more: "é", bytes C3 A9, gives 0x03 and then 0xE9.
        char32_t code = length == 1 ? bytes[0] : bytes[0] & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            code = (code << 6) | (bytes[i] & 0x3F);
        }
        if (code == '\\' || code == '"') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code >= 0x20 && code < 0x7F) {
            out += static_cast<char>(code);
        } else if (code < 0x10000) {
            append_unit(out, code);
        } else {
            // Above 0xFFFF the code point becomes a surrogate pair: U+1F600 less 0x10000 is
            // 0xF600, which gives 0xD83D and then 0xDE00.
            append_unit(out, 0xD800 + ((code - 0x10000) >> 10));
            append_unit(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        at += length;
    }
    return out;
}

// decode reads up to the closing character it is given, so the escaped text gets a closing quote;
// end must then be one past that quote, which is the whole form.
void require_round_trip(const std::string& text) {
    const auto form = escaped(text) + "\"";
    const auto again = system_reg::decode(form, '"');
    fuzz::require(again && again->text == text && again->end == form.size(),
                  "an escaped text decodes changed: " + form);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text_of(data, size);
    if (const auto value = system_reg::read_string(text, game_key, "InstallPath")) {
        fuzz::require(utf8::is_valid(*value), "a registry value is not UTF-8");
        require_round_trip(*value);
    }
    // The raw input is also decoded as if it followed an opening quote; the checks require end to
    // be one past a closing quote inside the input.
    if (const auto decoded = system_reg::decode(text, '"')) {
        fuzz::require(decoded->end <= text.size() && text[decoded->end - 1] == '"',
                      "a decoded text ends elsewhere than at its closing character");
        fuzz::require(utf8::is_valid(decoded->text), "a decoded text is not UTF-8");
        require_round_trip(decoded->text);
    }
    return 0;
}
