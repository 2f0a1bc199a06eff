#pragma once

#include <cstddef>
#include <string>

// About `bytes` bytes of text shaped like a saved-variables file (Lua table lines of random
// words and numbers), the same for the same seed. Deflate's effort shows on it: level 9 gives
// smaller output than zlib's default level 6, and compressing it takes real time.
std::string saved_variables_text(std::size_t bytes, unsigned seed);
