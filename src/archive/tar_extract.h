#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

// What a tar package may expand to before it is refused unread.
struct TarLimits {
    std::uint64_t max_total_bytes = std::uint64_t{512} << 20;
    std::size_t max_entries = 50'000;
};

// Extracts a tar archive held in memory (uncompressed, gzip, bzip2 or xz, recognised from the
// content) into `folder`, which is created when missing.
//
// Every entry must stay inside `folder`: absolute names, ".." components, backslashes in names,
// symbolic links whose target lies outside, entries behind a symbolic link of the archive, hard
// links, device nodes, FIFOs, sockets and names beyond the limits of entry_name_problem refuse
// the whole archive. All of that, and the limits,
// are checked on the headers before anything is written. Throws ArchiveError; after a failure
// while writing, what was written stays for the caller to remove.
void tar_extract(std::string_view bytes, const std::filesystem::path& folder,
                 const TarLimits& limits = {});
