#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Whole-file reads and writes with the reason of a failure in the exception's message.
namespace file_io {

// The file's bytes. Throws std::system_error naming the file when it cannot be opened or read.
std::string read(const std::filesystem::path& file);

// Replaces `file` with `bytes` so that it never holds a part of them: the bytes go to a
// temporary file beside it, which is written to the disk and then renamed over `file`. When `file`
// is a symbolic link, the file it leads to is replaced that way and the link stays. On failure
// `file` is unchanged, the temporary file is removed, and std::system_error names what failed.
void write_atomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace file_io
