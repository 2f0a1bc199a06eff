#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>

// Owners of libzip handles, and the file types that archives written on Unix store in the upper
// half of an entry's external attributes (st_mode's S_IFMT), spelled out because not every
// system's headers define them all.

struct ZipCloser {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// libzip's text for the error code zip_open gives back.
inline std::string zip_open_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

inline constexpr std::uint32_t unix_type_mask = 0170000;
inline constexpr std::uint32_t unix_type_link = 0120000;
inline constexpr std::uint32_t unix_type_file = 0100000;
inline constexpr std::uint32_t unix_type_folder = 0040000;
