#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// Reading and changing files in folders that someone other than this program may have written
// to: names there may be links leading elsewhere, FIFOs that block whoever opens them, or files
// far larger than the program ever writes.
namespace platform {

// Whether `path`, which must lie lexically below `base`, is reached from `base` through real
// folders only: no name between them is a symbolic link, a junction or another reparse point
// that leads elsewhere. Names that do not exist count as no link. The last name of `path` is not
// looked at: a rename or a removal acts on a link itself, never on what it leads to.
bool reached_without_links(const std::filesystem::path& base, const std::filesystem::path& path);

// Whether the file or folder `path` (a link itself, not followed) belongs to the user this
// process runs as (on Windows also to the group it makes its new files for, as an elevated
// process does for the Administrators). Nothing when the system cannot tell: Windows volumes
// without owners (FAT, exFAT) keep none.
std::optional<bool> owned_by_this_user(const std::filesystem::path& path);

// The content of the file `path` when it is a regular file of at most `most` bytes. Never
// follows a link at that name and never waits for a writer on a FIFO. Throws std::system_error
// otherwise: a larger file with std::errc::file_too_large, anything but a regular file with
// std::errc::invalid_argument.
std::string read_regular_file(const std::filesystem::path& path, std::size_t most);

}  // namespace platform
