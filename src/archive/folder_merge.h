#pragma once

#include <filesystem>

// Moving the content of one folder into another, with the result an extraction straight into
// the destination would have had: a folder that exists already (or a symbolic link to one) is
// merged into, a file replaces a file or link of the same path. Both folders should be on the
// same file system; a move across file systems is done by copying.

// Throws ArchiveError naming the first path where `from` cannot be merged into `into`: a
// folder where a file should go, or a file (or a link that leads to no folder) where a folder
// should go. Nothing is changed.
void check_folder_merge(const std::filesystem::path& from, const std::filesystem::path& into);

// Moves every entry of `from` into `into`. Throws ArchiveError when a move fails; the entries
// moved until then stay moved.
void merge_folder(const std::filesystem::path& from, const std::filesystem::path& into);
