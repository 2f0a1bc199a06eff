#pragma once

#include <string_view>

// Shown in the window title, sent as the User-Agent and compared by the self-update.
inline constexpr std::string_view program_version = "1.1.1";
