#pragma once

#include <string>

// zlib's reading of a raw deflate stream; throws std::runtime_error when `stream` is not exactly
// one complete stream.
std::string inflate_raw(const std::string& stream);
