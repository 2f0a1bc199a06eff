#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One entry of a zip archive as a reader reports it.
struct ZipEntryReport {
    // Decoded by the zip rule: UTF-8 when the entry is flagged so, CP437 otherwise.
    std::string name;
    int method = -1;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    // The stored date and time (local time), year first.
    std::array<int, 6> date_time{};
    int creator_system = -1;
    std::uint32_t external_attributes = 0;
    std::string content;
    // What the foreign reader reports beside (empty for libzip): the general-purpose flag bits
    // and the sizes zlib gives the same bytes as raw deflate at level 9 (memLevel 9, as libzip
    // uses) and at the default level 6.
    std::optional<std::uint16_t> flag_bits;
    std::optional<std::uint64_t> zlib_level9_size;
    std::optional<std::uint64_t> zlib_level8_size;
};

// Every entry in archive order, read with libzip. Throws std::runtime_error when the archive
// cannot be opened or an entry cannot be read (a CRC error included).
std::vector<ZipEntryReport> read_zip_with_libzip(const std::filesystem::path& archive);

// Every entry in archive order, read with Python's zipfile in a child process (which checks each
// entry's CRC while reading). Throws std::runtime_error when Python cannot read the archive.
std::vector<ZipEntryReport> read_zip_with_python(const std::filesystem::path& archive);

// The Python interpreter the foreign reader runs: Debian's, not a version manager's shim that
// depends on the real home folder.
std::string python_program();

// The exit status of `unzip -tqq` on the archive (0 when every entry tests good).
int test_zip_with_unzip(const std::filesystem::path& archive);
