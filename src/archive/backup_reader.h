#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A backup archive of a flavor's settings folder, read from disk to bring its files back. An
// entry's name is the file's path when the archive was made: the installation's path (which may
// have moved since), the flavor folder, "WTF" and the path below it. Every entry must share one
// such "<flavor folder>/WTF/" prefix; what follows it is the entry's path below the folder.
//
// Opening reads the central directory only, and refuses the archive whole, before anything is
// written, when it is damaged or any entry could land outside the folder: an absolute name, a
// ".." component, a symbolic link, a device node, FIFO or socket, a name beyond the system's
// limits, or more than max_entries entries or max_expanded_size bytes in all.
class BackupReader {
  public:
    struct Entry {
        std::string path;  // below the settings folder, "/" between components; never empty
        std::uint64_t index = 0;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        std::time_t modified = 0;  // the stored local time
    };

    static constexpr std::uint64_t max_entries = 200'000;
    static constexpr std::uint64_t max_expanded_size = std::uint64_t{16} << 30;

    // Throws ArchiveError naming the archive and the reason. `os` gives the rules for names
    // ("Windows" also splits at backslashes and refuses names that system cannot hold).
    static std::unique_ptr<BackupReader> open(const std::filesystem::path& archive,
                                              std::string_view flavor_folder, std::string os);
    ~BackupReader();
    BackupReader(const BackupReader&) = delete;
    BackupReader& operator=(const BackupReader&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::vector<Entry>& entries() const { return entries_; }
    // The archive's comment, empty when it has none.
    const std::string& comment() const { return comment_; }

    // Writes each listed entry (an index into entries()) to its file, whose folder must exist,
    // on several threads. Each file's data is checked against the stored size and CRC and gets
    // the stored modification time. Throws ArchiveError on the first failure; files written
    // until then stay for the caller to remove.
    void extract(const std::vector<std::pair<std::size_t, std::filesystem::path>>& files) const;

    // The data of one entry, checked against its stored size and CRC. Throws ArchiveError.
    std::string read(const Entry& entry) const;

  private:
    BackupReader() = default;
    void read_entries(std::string_view flavor_folder);
    void extract_one(void* zip, const Entry& entry, const std::filesystem::path& target,
                     std::vector<char>& buffer) const;

    std::filesystem::path path_;
    std::string os_;
    std::string comment_;
    std::vector<Entry> entries_;
};

// How many entries the zip archive `archive` holds, from its central directory; nothing when it
// cannot be read as one.
std::optional<std::uint64_t> zip_entry_count(const std::filesystem::path& archive);
