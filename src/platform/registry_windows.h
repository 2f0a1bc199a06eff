#pragma once

#include "platform/wide_text_windows.h"

#include <optional>
#include <string>

namespace platform {

// The text value (REG_SZ, or REG_EXPAND_SZ with its variables expanded) `value` of `key` under
// `root`, in UTF-8; nothing when the key or the value is missing, unreadable or of another
// type. registry_read_local_machine reads HKEY_LOCAL_MACHINE through it; tests pass other roots.
std::optional<std::string> registry_read(HKEY root, const std::string& key,
                                         const std::string& value);

}  // namespace platform
