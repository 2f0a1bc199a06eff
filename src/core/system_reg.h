#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Reading of the text files in which Wine keeps a prefix's registry (system.reg, user.reg):
//   [Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft] 1700000000
//   #time=1d9e0b5a4c3f2e1
//   "InstallPath"="C:\\Program Files (x86)\\World of Warcraft\\_retail_\\"
// Key paths are written relative to the hive, with "\\" between their parts.
namespace system_reg {

// One escaped string decoded: its UTF-8 text and the position just after its closing character.
struct Decoded {
    std::string text;
    std::size_t end = 0;
};

// Decodes the escaped string that starts at `text` and ends at the first unescaped `closing`
// character. Wine's escapes: "\\", "\"" and any other escaped character stand for themselves;
// "\a \b \e \f \n \r \t \v" for the control characters; "\x" with one to four hex digits for a
// UTF-16 code unit (pairs of surrogates are joined; a lone one becomes U+FFFD); "\" with one to
// three octal digits for a code unit below 512. Nothing when `closing` never comes.
std::optional<Decoded> decode(std::string_view text, char closing);

// The plain text value (REG_SZ, written "name"="text") named `value` of the key `key` (with
// single backslashes between its parts), both compared without regard to ASCII case. Nothing
// when the key or the value is missing or the value has another type (str(2):, hex:, dword:).
std::optional<std::string> read_string(std::string_view reg_text, std::string_view key,
                                       std::string_view value);

}  // namespace system_reg
