#pragma once

#include <string>
#include <string_view>

// `text` (UTF-8) with each character replaced by its Unicode simple case folding, the way a
// case-insensitive disk (macOS's default) compares names: "UP" and "up", "Ä" and "ä", "Σ", "ς"
// and "σ" fold alike. Bytes that are not well-formed UTF-8 stay as they are.
std::string fold_case(std::string_view text);

// `text` (UTF-8) as the default macOS disk compares names: each character in its canonical
// decomposition, combining marks in canonical order, and letter case folded as fold_case does. "é"
// written as one character (U+00E9) and as "e" with a combining acute (U+0301) fold alike, and so
// do "É" and both of them. Bytes that are not well-formed UTF-8 stay as they are.
std::string fold_name_as_macos(std::string_view text);
