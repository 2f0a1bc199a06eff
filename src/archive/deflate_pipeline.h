#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CompressionPool;

// One compressed part of a file: raw deflate of up to `part_size` bytes read from `offset`.
struct DeflatedPart {
    std::string data;
    std::uint32_t crc = 0;   // CRC-32 of the bytes read
    std::uint64_t size = 0;  // bytes read
    // The file ended within this part, and `data` ends with a final block. Otherwise `data` is
    // continuable and the file's next part follows it.
    bool last = false;
    // Why the file could not be read ("cannot open: ..."); nothing else is set then.
    std::optional<std::string> failure;
};

// Reads and deflates files in parts ahead of the archive writer, on the compression pool, while
// the writer takes the parts in archive order. Memory stays bounded whatever the files' sizes:
// a file is read `part_size` bytes at a time, and only `ahead_bytes` of parts (at most
// `ahead_parts`) are queued or waiting to be written.
class DeflatePipeline {
  public:
    struct File {
        std::filesystem::path path;
        std::uint64_t size = 0;  // when it was found: plans the parts; the real end is read
    };
    struct Limits {
        std::size_t part_size = std::size_t{4} << 20;
        std::size_t ahead_bytes = std::size_t{16} << 20;
        std::size_t ahead_parts = 64;
    };

    DeflatePipeline(std::vector<File> files, CompressionPool& pool, Limits limits);
    // Parts not taken are dropped; a part being compressed finishes on its own.
    ~DeflatePipeline();
    DeflatePipeline(const DeflatePipeline&) = delete;
    DeflatePipeline& operator=(const DeflatePipeline&) = delete;

    std::size_t part_size() const { return limits_.part_size; }

    // The part of file `index` that begins at byte `offset`, once it is compressed. Files are
    // taken in order, each from offset 0 on; a file may be left before its last part (the
    // parts planned beyond are dropped) and parts beyond its planned size are made on demand.
    std::shared_ptr<const DeflatedPart> take(std::size_t index, std::uint64_t offset);

  private:
    struct Job;

    std::shared_ptr<Job> start_job(std::size_t index, std::uint64_t offset);
    void drop_front();
    void fill_ahead();

    std::vector<File> files_;
    CompressionPool& pool_;
    Limits limits_;
    // The next planned part not yet started.
    std::size_t plan_index_ = 0;
    std::uint64_t plan_offset_ = 0;
    std::deque<std::shared_ptr<Job>> ahead_;
    std::uint64_t ahead_bytes_ = 0;
};
