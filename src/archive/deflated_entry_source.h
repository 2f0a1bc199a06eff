#pragma once

#include <zip.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "archive/deflate_pipeline.h"

// The data of one archive entry, handed to libzip already deflated (at level 9, by the pipeline),
// so that libzip copies it into the archive instead of compressing it. The source reports the
// deflate method from the start, and the CRC and size of what it read once it is read, as libzip
// requires of data that it does not compress itself.
//
// libzip opens a source only when the archive is closed, long after the file was found, so the
// file may have gone by then: the source remembers why it failed, and the writer leaves that
// entry out instead of losing the whole archive.
//
// A file saved anew while it is read is read again, a few times, before libzip is given any of
// its data: the parts of a file are held until its last one has been checked, up to
// `hold_limit` bytes of deflated data. Beyond that they go to libzip as they come, and a change
// found at the end fails the entry, for the writer to write the archive again. (A file renamed
// over is no such change: what was read is the whole file opened, kept when no newer one holds
// still long enough.) A file equal to its earlier entry is the earlier entry's deflated data,
// copied from that archive.
class DeflatedEntrySource {
  public:
    // Deflated data held back per file until its last part is checked (files of up to about
    // 70 MB of settings text), and how often a file that keeps changing is read.
    static constexpr std::size_t hold_limit = std::size_t{12} << 20;
    static constexpr int reads = 4;

    DeflatedEntrySource(std::filesystem::path file, std::uint64_t size,
                        std::size_t hold = hold_limit);
    ~DeflatedEntrySource();
    DeflatedEntrySource(const DeflatedEntrySource&) = delete;
    DeflatedEntrySource& operator=(const DeflatedEntrySource&) = delete;

    // A libzip source over this object, which must outlive it; libzip frees the source, never
    // this object.
    zip_source_t* make_source(zip_t* archive);

    // The pipeline that deflates this entry's file as its `index`-th file, for the next writing
    // of the archive; it must outlive that writing.
    void attach(DeflatePipeline& pipeline, std::size_t index);

    const std::filesystem::path& file() const { return file_; }
    std::uint64_t size() const { return size_; }
    // Why the last attempt to read the file failed; nothing when it did not.
    const std::optional<std::string>& failure() const { return failure_; }
    void clear_failure() {
        failure_.reset();
        changed_ = false;
    }
    // Whether the last attempt failed where writing the archive again may succeed: the file
    // changed after libzip had part of it, or the earlier archive could not be read.
    bool changed() const { return changed_; }

  private:
    static zip_int64_t callback(void* self, void* data, zip_uint64_t length,
                                zip_source_cmd_t command);
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t open();
    zip_int64_t read(void* data, zip_uint64_t length);
    zip_int64_t read_stored(char* out, zip_uint64_t length);
    std::shared_ptr<const DeflatedPart> take_part();
    void keep(std::shared_ptr<const DeflatedPart> part);
    zip_int64_t fail(int zip_code, const std::string& reason);

    std::filesystem::path file_;
    std::uint64_t size_;
    std::size_t hold_;
    DeflatePipeline* pipeline_ = nullptr;
    std::size_t index_ = 0;

    // Reading state: the parts read and not yet copied (the first one being copied), whether the
    // last of them ends the file, what has been read so far; or the earlier entry being copied.
    std::deque<std::shared_ptr<const DeflatedPart>> parts_;
    bool have_last_ = false;
    std::optional<EarlierArchive::StoredData> stored_;
    std::uint64_t position_ = 0;
    std::uint64_t read_size_ = 0;
    std::uint32_t crc_ = 0;
    bool complete_ = false;

    zip_error_t error_{};
    std::optional<std::string> failure_;
    bool changed_ = false;
};
