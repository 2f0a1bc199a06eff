#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A zip archive opened over an in-memory copy of its bytes (a downloaded package). Opening
// reads the central directory only; nothing is extracted.
class ZipArchive {
  public:
    // Throws ArchiveError when `bytes` is not a zip archive (an empty buffer included), or when
    // an entry's name breaks the limits of entry_name_problem on this system.
    static std::shared_ptr<const ZipArchive> open(std::string bytes);
    ~ZipArchive();

    std::size_t entry_count() const;
    // The entries' names in archive order, UTF-8 (decoded by the zip rule), as stored.
    std::vector<std::string> entry_names() const;

    // Extracts every entry into `folder`, in archive order, keeping each entry inside it.
    // `os` selects the rules for entry names ("Windows": backslashes separate, illegal
    // characters become "_", trailing dots dropped). Throws ArchiveError on a failure to write,
    // and before writing anything when an entry's path in `folder` would be longer than
    // max_path_length(os).
    void extract_to(const std::filesystem::path& folder, const std::string& os) const;

    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

  private:
    ZipArchive() = default;
    void write_files_in_parallel(
        const std::vector<std::pair<std::size_t, std::filesystem::path>>& files, bool keep) const;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
