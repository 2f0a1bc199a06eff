#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/read_only_file.h"

// A backup archive of an earlier day, opened for reading only, whose entries a new archive of the
// same folder may take over when a file has not changed since: its deflated data is copied as it
// is, without compressing the file again. Only an index of the central directory is held in
// memory, up to a fixed ceiling (a larger one is refused as if damaged); the data is read where
// it lies, from any thread.
class EarlierArchive {
  public:
    // What the central directory says of one entry.
    struct Entry {
        std::uint64_t size = 0;
        std::uint64_t compressed_size = 0;
        std::uint64_t header_offset = 0;
        std::uint32_t crc = 0;
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint16_t dos_time = 0;
        std::uint16_t dos_date = 0;
    };

    // The deflated data of an entry whose content was found equal to a file.
    struct StoredData {
        const EarlierArchive* archive = nullptr;
        std::uint64_t offset = 0;  // of the data in the archive
        std::uint64_t compressed_size = 0;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
    };

    // The archive's directory, or nothing with the reason in `failure` when it cannot be read
    // as a zip archive.
    static std::unique_ptr<EarlierArchive> open(const std::filesystem::path& path,
                                                std::string& failure);

    const std::filesystem::path& path() const { return path_; }

    // The deflated entry named exactly `name` (letter case counts) of `size` bytes whose date and
    // time are `dos_date` and `dos_time`; nothing otherwise.
    const Entry* find(std::string_view name, std::uint64_t size, std::uint16_t dos_date,
                      std::uint16_t dos_time) const;

    // Calls `visit(name, entry)` for each entry of the directory, in no particular order.
    template <typename Visit>
    void for_each_entry(Visit visit) const {
        for (const auto& [name, entry] : entries_) {
            visit(name, entry);
        }
    }

    // The entry's data when it inflates to exactly the bytes of `file`, with the CRC the
    // directory gives, while the file holds still (the same file, size and time before and after
    // it is read); nothing otherwise, whatever the reason, damage included.
    std::optional<StoredData> compare(const Entry& entry, const std::filesystem::path& file) const;

    // Reads up to `length` bytes of the archive at `offset`; nothing when it cannot be read.
    std::optional<std::size_t> read_at(std::uint64_t offset, char* buffer,
                                       std::size_t length) const;

  private:
    EarlierArchive(std::filesystem::path path, std::unique_ptr<platform::ReadOnlyFile> file);
    bool read_directory(std::string& failure);
    bool read_entries(std::uint64_t at, std::uint64_t size, std::uint64_t count,
                      std::string& failure);
    void add_entry(const char* header, std::size_t name_length, std::size_t extra_length);
    std::optional<std::uint64_t> data_offset(const Entry& entry) const;

    std::filesystem::path path_;
    std::unique_ptr<platform::ReadOnlyFile> file_;
    std::uint64_t file_size_ = 0;
    std::unordered_map<std::string, Entry> entries_;
};
