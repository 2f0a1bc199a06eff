#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 checks and repairs for text read from files the program does not write itself.
namespace utf8 {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool is_valid(std::string_view bytes);

// Length of the well-formed sequence that starts at `at` (1 to 4 bytes), or 0 when the bytes
// there begin none.
std::size_t sequence_length(std::string_view bytes, std::size_t at);

// The code point of the well-formed sequence of `length` bytes at `at`, as sequence_length found
// it.
char32_t decode(std::string_view bytes, std::size_t at, std::size_t length);

// Appends the UTF-8 form of `code_point` (at most U+10FFFF) to `out`.
void append(std::string& out, char32_t code_point);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one per maximal bad subpart.
std::string with_replacement(std::string_view bytes);

// `text` without its first and its last character (code point); empty when it holds fewer
// than two.
std::string drop_first_and_last(std::string_view text);

}  // namespace utf8
