#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Raw deflate (the data of a zip entry) at level 9, in parts that can be compressed apart and
// joined: every part but the last is made to end on a byte boundary without a final block, so
// that the concatenation of the parts, in order, is one deflate stream of the whole.
namespace raw_deflate {

// Which compressor does the work: "libdeflate" when the program was built with it (the same
// format and level, about 1.7 times as fast as zlib and a few per cent smaller on settings
// files), "zlib" otherwise.
std::string_view compressor_name();

// `data` deflated at level 9 as a complete stream (its last block is final). Each thread keeps
// its own compressor. Inputs under 20 bytes, which libdeflate would store as they are, go to
// zlib.
std::string deflate_level9(std::string_view data);

// Turns a complete stream into one that the next part can follow: the final flag of its last
// block is cleared and an empty stored block brings it to a byte boundary. Throws
// std::runtime_error when `stream` is not a complete raw deflate stream.
void make_continuable(std::string& stream);

// The stream that ends a run of continuable parts: an empty final block.
std::string_view final_empty_block();

// CRC-32 of zip entries: `crc` extended by `data`, and the CRC of A followed by B from the CRCs of
// A and of B, where B is `length_b` bytes long.
std::uint32_t crc32(std::uint32_t crc, std::string_view data);
std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b);

}  // namespace raw_deflate
