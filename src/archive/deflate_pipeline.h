#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/earlier_archive.h"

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
    // Set on the last part (with a failure) when the file was saved anew while its parts were
    // read: they may hold pieces of two versions, and the file must be read again.
    bool changed = false;
    // Set on the last part when another file was renamed over this one's name while its parts
    // were read: they hold the whole of the file opened, an older version than the one now there.
    bool replaced = false;
    // Set instead of everything else when the file equals the entry of an earlier archive: that
    // entry's deflated data is the file's.
    std::optional<EarlierArchive::StoredData> stored;
};

// Reads and deflates files in parts ahead of the archive writer, on the compression pool, while
// the writer takes the parts in archive order. Memory stays bounded whatever the files' sizes:
// a file is read `part_size` bytes at a time, and only `ahead_bytes` of parts (at most
// `ahead_parts`) are queued or waiting to be written.
//
// All parts of a file are read through one open file, so a file renamed over it meanwhile does
// not mix in; once its last part is read, a file whose size or time changed since it was opened,
// or whose bytes read once more give another CRC (a save that had begun before it was opened),
// is reported `changed`, and so is one whose time is still recent (a save paused halfway), after
// a pause that lets it settle; one that is no longer the file under its name is `replaced`. A file
// that an earlier archive may hold unchanged is compared with it first (one task, reading both a
// buffer at a time) and compressed only when it differs.
class DeflatePipeline {
  public:
    struct File {
        std::filesystem::path path;
        std::uint64_t size = 0;  // when it was found: plans the parts; the real end is read
        // The entry of an earlier archive with the file's name, size and time, if any.
        const EarlierArchive* archive = nullptr;
        const EarlierArchive::Entry* earlier = nullptr;
    };
    struct Limits {
        std::size_t part_size = std::size_t{4} << 20;
        std::size_t ahead_bytes = std::size_t{16} << 20;
        std::size_t ahead_parts = 64;
        // A file whose time is more recent than this when its last part is read may be in the
        // middle of a save that paused: it is read again once it has held still that long.
        std::chrono::nanoseconds settle_time = std::chrono::seconds(2);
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
    // A file found equal to its earlier entry gives one part that says so (`stored`).
    std::shared_ptr<const DeflatedPart> take(std::size_t index, std::uint64_t offset);

    // Reads file `index` again from its start, opened anew and compressed, after its last part
    // was found `changed`.
    void restart(std::size_t index);

  private:
    struct Job;
    struct OpenedFile;

    std::shared_ptr<Job> start_job(std::size_t index, std::uint64_t offset);
    std::shared_ptr<Job> start_comparison(std::size_t index);
    bool compares(std::size_t index) const;
    void drop_front();
    void fill_ahead();
    void let_go_before(std::size_t index);
    std::shared_ptr<const DeflatedPart> checked(std::size_t index,
                                                std::shared_ptr<const DeflatedPart> part) const;
    bool reads_the_same(const OpenedFile& opened) const;
    std::optional<std::chrono::nanoseconds> time_to_settle(std::int64_t modified_ns) const;

    std::vector<File> files_;
    CompressionPool& pool_;
    Limits limits_;
    // The open file of each file being read, and which files were found to differ from their
    // earlier entries.
    std::vector<std::shared_ptr<OpenedFile>> opened_;
    std::vector<bool> differs_;
    std::size_t let_go_ = 0;
    // The CRC and length of the parts of the file being taken, so far.
    std::uint32_t taken_crc_ = 0;
    std::uint64_t taken_size_ = 0;
    // The next planned part not yet started.
    std::size_t plan_index_ = 0;
    std::uint64_t plan_offset_ = 0;
    std::deque<std::shared_ptr<Job>> ahead_;
    std::uint64_t ahead_bytes_ = 0;
};
