#include "archive/raw_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <stdexcept>

#include "support/raw_inflate.h"
#include "support/sample_text.h"

namespace {

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// Text, bytes that do not compress, and a mix: libdeflate chooses stored, fixed and dynamic
// blocks for them, so the last block ends on every bit position of its byte among the cases.
std::vector<std::string> contents() {
    std::vector<std::string> all;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        all.push_back(saved_variables_text(200 + seed * 997, seed));
        all.push_back(random_bytes(seed * 37, seed));
        all.push_back(std::string(seed, 'a') + random_bytes(seed * 5, seed) + "end\n");
    }
    return all;
}

TEST(RawDeflate, PartsJoinIntoOneStreamOfTheWhole) {
    for (const auto& content : contents()) {
        SCOPED_TRACE(content.size());
        // Every part but the last made continuable, ending with the last part as it is, or
        // every part continuable and the empty final block after them.
        for (const bool ends_with_empty_block : {false, true}) {
            std::string joined;
            const std::size_t step = content.size() / 3 + 1;
            for (std::size_t at = 0; at < content.size(); at += step) {
                auto part = raw_deflate::deflate_level9(content.substr(at, step));
                if (ends_with_empty_block || at + step < content.size()) {
                    raw_deflate::make_continuable(part);
                }
                joined += part;
            }
            if (ends_with_empty_block) {
                joined += raw_deflate::final_empty_block();
            }
            EXPECT_EQ(inflate_raw(joined), content);
        }
    }
}

TEST(RawDeflate, EmptyAndTinyInputsAreCompleteStreams) {
    for (const std::string content : {"", "x", "SET locale \"enUS\"\n", "x = 1\n"}) {
        const auto stream = raw_deflate::deflate_level9(content);
        EXPECT_EQ(inflate_raw(stream), content);
        EXPECT_LE(stream.size(), content.size() + 2) << "compressed, not stored: " << content;
    }
}

TEST(RawDeflate, StreamWithoutItsFinalBlockIsRefused) {
    auto stream = raw_deflate::deflate_level9(saved_variables_text(50000, 3));
    raw_deflate::make_continuable(stream);
    EXPECT_THROW(raw_deflate::make_continuable(stream), std::runtime_error);
    EXPECT_THROW(inflate_raw(stream), std::runtime_error);
    std::string garbage = "\xff\xff\xff\xff";
    EXPECT_THROW(raw_deflate::make_continuable(garbage), std::runtime_error);
}

}  // namespace
