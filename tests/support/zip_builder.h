#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Builds real zip archives with libzip, entry by entry, as hostile or odd producers write them:
// names given as raw bytes with or without the UTF-8 flag (traversal, drives and backslashes
// are kept as they are), folder entries, symbolic-link entries, stored or deflated data, unix
// permission bits, and declared sizes that disagree with the data.
enum class ZipMethod { deflate, store };
// utf8_flag: the name must be UTF-8 and is flagged so when it is not plain ASCII.
// no_flag: the name's bytes are stored without the flag, so readers take them as CP437.
enum class ZipNameFlag { utf8_flag, no_flag };

struct ZipEntryOptions {
    ZipMethod method = ZipMethod::deflate;
    ZipNameFlag name = ZipNameFlag::utf8_flag;
    // Unix permission bits (and file type) stored in the external attributes.
    std::optional<std::uint32_t> unix_mode = std::nullopt;
};

class ZipBuilder {
  public:
    using Method = ZipMethod;
    using NameFlag = ZipNameFlag;
    using Options = ZipEntryOptions;

    ZipBuilder& file(std::string name, std::string content, Options options = {});
    // A folder entry; a "/" is appended when `name` does not end in one.
    ZipBuilder& folder(std::string name, Options options = {});
    // An entry marked as a symbolic link (unix mode 0120777) whose data is `target`.
    ZipBuilder& symlink(std::string name, std::string target);
    // The uncompressed size recorded for the entry `name` (in its local and central headers)
    // is replaced by `size` in the bytes built.
    ZipBuilder& declare_size(std::string name, std::uint32_t size);

    // Throws std::runtime_error when libzip refuses an entry.
    std::string bytes() const;
    void write(const std::filesystem::path& file) const;

  private:
    struct Entry {
        std::string name;
        std::string content;
        bool folder = false;
        Options options;
    };
    std::vector<Entry> entries_;
    std::vector<std::pair<std::string, std::uint32_t>> declared_sizes_;
};

// Writes `file` as a zip64 archive's central directory and end records: `directory` at the start
// of the file, then the records, which claim a directory of `directory_size` bytes (no less than
// `directory`'s) with `count` entries at the start. What `directory` leaves of the claim holds
// nothing (a hole, on file systems that keep them: 255 MiB claimed take a few KB on disk).
void write_zip64_directory(const std::filesystem::path& file, std::string_view directory,
                           std::uint64_t directory_size, std::uint64_t count);
