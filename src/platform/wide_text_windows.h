#pragma once

// The Windows API for the platform's Windows files, without the min/max macros that would break
// std::min and std::numeric_limits<>::max, and without the rarely used parts of windows.h.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace platform::win {

// UTF-8 to UTF-16 and back, the encodings of the program and of the Windows API. Ill-formed
// input is converted with U+FFFD in place of the bad sequences.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// Text in the code page `code_page` (CP_ACP: the system's ANSI code page) to UTF-8.
std::string code_page_to_utf8(std::string_view bytes, UINT code_page);

}  // namespace platform::win
