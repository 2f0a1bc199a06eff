/*
 * Converts between UTF-8 or another code page and UTF-16 through the two Windows conversion calls.
 * Each call is made twice: once to measure the output and once to fill it.
 */
#include "platform/wide_text_windows.h"

#include <limits>
#include <stdexcept>

namespace platform::win {
namespace {

// The Windows calls take int lengths, so a longer text throws rather than being cut short.
int checked_length(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("text too long for a Windows API call");
    }
    return static_cast<int>(size);
}

std::wstring to_wide(std::string_view bytes, UINT code_page) {
    // Empty input returns at once, because the conversion call fails when given a zero length.
    if (bytes.empty()) {
        return {};
    }
    const int length = checked_length(bytes.size());
    const int count = ::MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    ::MultiByteToWideChar(code_page, 0, bytes.data(), length, wide.data(), count);
    return wide;
}

}  // namespace

std::wstring to_wide(std::string_view utf8) {
    return to_wide(utf8, CP_UTF8);
}

std::string to_utf8(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int length = checked_length(wide.size());
    const int count =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(count), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), count, nullptr, nullptr);
    return utf8;
}

// Goes through UTF-16, the form both Windows calls share.
std::string code_page_to_utf8(std::string_view bytes, UINT code_page) {
    return to_utf8(to_wide(bytes, code_page));
}

}  // namespace platform::win
