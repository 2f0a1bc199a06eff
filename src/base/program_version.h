#pragma once

#include <string_view>

// The version this build was configured with (QUELM_VERSION in CMakeLists.txt). Shown in the
// window title, sent as the User-Agent and compared by the self-update.
extern const std::string_view program_version;
