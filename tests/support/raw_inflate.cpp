/*
 * Inflates a whole raw deflate stream held in memory, 16 KiB of output at a time, and throws
 * unless zlib reached the stream's end with no input left.
 */
#include "support/raw_inflate.h"

#include <zlib.h>

#include <stdexcept>

std::string inflate_raw(const std::string& stream) {
    z_stream inflater{};
    // -15 selects raw deflate: no zlib or gzip header, 32 KiB window.
    if (inflateInit2(&inflater, -15) != Z_OK) {
        throw std::runtime_error("zlib cannot start inflating");
    }
    inflater.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(stream.data()));
    inflater.avail_in = static_cast<uInt>(stream.size());
    std::string out;
    char buffer[1 << 14];
    int result = Z_OK;
    while (result == Z_OK) {
        inflater.next_out = reinterpret_cast<unsigned char*>(buffer);
        inflater.avail_out = sizeof buffer;
        result = inflate(&inflater, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - inflater.avail_out);
        if (result == Z_BUF_ERROR && inflater.avail_in == 0) {
            break;
        }
    }
    // Bytes after the stream's end leave avail_in above 0 and make it throw.
    const bool complete = result == Z_STREAM_END && inflater.avail_in == 0;
    inflateEnd(&inflater);
    if (!complete) {
        throw std::runtime_error("not one complete raw deflate stream");
    }
    return out;
}
