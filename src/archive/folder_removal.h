#pragma once

#include <filesystem>

// Removes the folder `folder` with everything below it. Symbolic links below it are removed as
// links, never followed. When `folder` itself is a symbolic link or not a folder at all (a
// regular file, nothing) it is left as it is. Errors are ignored: whatever can be removed is
// removed, the rest stays.
void remove_folder(const std::filesystem::path& folder);
