#include "archive/raw_deflate.h"

#include "archive/thread_scratch.h"

#include <zlib.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#ifdef QUELM_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace raw_deflate {

namespace {

constexpr int level = 9;

const unsigned char* bytes(std::string_view data) {
    return reinterpret_cast<const unsigned char*>(data.data());
}

// The worst case of a part's output is a little more than the part: one buffer per thread, kept,
// and each result copied out at its own size, so results waiting to be written hold no slack.
std::vector<char>& thread_output(std::size_t bound) {
    auto& out = thread_scratch<std::vector<char>, struct DeflateOutput>();
    if (out.size() < bound) {
        out.resize(bound);
    }
    return out;
}

std::string exact_copy(const char* data, std::size_t size) {
    std::string copy;
    // Room for what make_continuable appends.
    copy.reserve(size + 6);
    copy.assign(data, size);
    return copy;
}

// zlib's raw deflate at level 9 with the largest window and memory level, as libzip uses it.
std::string zlib_compress(std::string_view data) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::bad_alloc();
    }
    auto& out = thread_output(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<unsigned char*>(bytes(data));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<unsigned char*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto size = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("zlib could not compress within its own bound");
    }
    return exact_copy(out.data(), size);
}

#ifdef QUELM_HAVE_LIBDEFLATE

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

struct ThreadCompressor {
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor{
        libdeflate_alloc_compressor(level)};
};

// A level-9 compressor holds about a megabyte of match-finder tables: one per thread, kept.
libdeflate_compressor& thread_compressor() {
    auto& compressor = thread_scratch<ThreadCompressor, ThreadCompressor>().compressor;
    if (!compressor) {
        throw std::bad_alloc();
    }
    return *compressor;
}

// libdeflate stores inputs this short as they are; zlib compresses them by a few bytes.
constexpr std::size_t libdeflate_stores_below = 20;

std::string libdeflate_compress(std::string_view data) {
    if (data.size() < libdeflate_stores_below) {
        return zlib_compress(data);
    }
    auto& compressor = thread_compressor();
    auto& out = thread_output(libdeflate_deflate_compress_bound(&compressor, data.size()));
    const std::size_t size =
        libdeflate_deflate_compress(&compressor, data.data(), data.size(), out.data(), out.size());
    if (size == 0) {
        throw std::runtime_error("libdeflate could not compress within its own bound");
    }
    return exact_copy(out.data(), size);
}

#endif

struct InflateEnd {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

}  // namespace

std::string_view compressor_name() {
#ifdef QUELM_HAVE_LIBDEFLATE
    return "libdeflate";
#else
    return "zlib";
#endif
}

std::string deflate_level9(std::string_view data) {
#ifdef QUELM_HAVE_LIBDEFLATE
    return libdeflate_compress(data);
#else
    return zlib_compress(data);
#endif
}

// Finding the last block needs the stream decoded: zlib's inflate stops at every block boundary
// when asked (Z_BLOCK) and says how many bits of the last byte it took are still unused.
void make_continuable(std::string& stream) {
    z_stream inflater{};
    if (inflateInit2(&inflater, -15) != Z_OK) {
        throw std::bad_alloc();
    }
    const std::unique_ptr<z_stream, InflateEnd> guard(&inflater);
    inflater.next_in = const_cast<unsigned char*>(bytes(stream));
    inflater.avail_in = static_cast<uInt>(stream.size());
    std::array<unsigned char, 1 << 15> discard;

    std::uint64_t block_start = 0;  // in bits
    std::uint64_t end = 0;
    for (;;) {
        inflater.next_out = discard.data();
        inflater.avail_out = discard.size();
        const int result = inflate(&inflater, Z_BLOCK);
        if (result != Z_OK && result != Z_BUF_ERROR) {
            throw std::runtime_error("not a raw deflate stream");
        }
        const auto taken = static_cast<std::uint64_t>(inflater.next_in - bytes(stream));
        const bool at_boundary = (inflater.data_type & 128) != 0;
        if (at_boundary) {
            const std::uint64_t bit =
                taken * 8 - static_cast<std::uint64_t>(inflater.data_type & 63);
            if ((inflater.data_type & 64) != 0) {
                end = bit;
                break;
            }
            block_start = bit;
        } else if (result == Z_BUF_ERROR && inflater.avail_out != 0) {
            throw std::runtime_error("raw deflate stream ends before its final block");
        }
    }

    auto* data = reinterpret_cast<unsigned char*>(stream.data());
    data[block_start / 8] &= static_cast<unsigned char>(~(1u << (block_start % 8)));
    const auto used_bits = static_cast<unsigned>(end % 8);
    stream.resize((end + 7) / 8);
    if (used_bits != 0) {
        stream.back() =
            static_cast<char>(static_cast<unsigned char>(stream.back()) & ((1u << used_bits) - 1));
    }
    // An empty stored block, not final: three zero header bits, zero bits up to the byte
    // boundary, then LEN 0 and its complement.
    if (used_bits == 0 || used_bits > 5) {
        stream.push_back('\0');
    }
    stream.append("\x00\x00\xff\xff", 4);
}

std::string_view final_empty_block() {
    // Final flag, fixed Huffman codes, end-of-block code: ten bits.
    return std::string_view("\x03\x00", 2);
}

std::uint32_t crc32(std::uint32_t crc, std::string_view data) {
#ifdef QUELM_HAVE_LIBDEFLATE
    return libdeflate_crc32(crc, data.data(), data.size());
#else
    return static_cast<std::uint32_t>(::crc32(crc, bytes(data), static_cast<uInt>(data.size())));
#endif
}

std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) {
    return static_cast<std::uint32_t>(
        ::crc32_combine(crc_a, crc_b, static_cast<z_off_t>(length_b)));
}

}  // namespace raw_deflate
