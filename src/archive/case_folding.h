#pragma once

#include <string>
#include <string_view>

// `text` (UTF-8) with each character replaced by its Unicode simple case folding, the way a
// case-insensitive disk (macOS's default) compares names: "UP" and "up", "Ä" and "ä", "Σ", "ς"
// and "σ" fold alike. Bytes that are not well-formed UTF-8 stay as they are.
std::string fold_case(std::string_view text);
