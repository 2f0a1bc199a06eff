#pragma once

#include <zip.h>

#include <cstdint>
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
class DeflatedEntrySource {
  public:
    DeflatedEntrySource(std::filesystem::path file, std::uint64_t size);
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
    void clear_failure() { failure_.reset(); }

  private:
    static zip_int64_t callback(void* self, void* data, zip_uint64_t length,
                                zip_source_cmd_t command);
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t read(void* data, zip_uint64_t length);
    bool take_part(int zip_code);
    zip_int64_t fail(int zip_code, const std::string& reason);

    std::filesystem::path file_;
    std::uint64_t size_;
    DeflatePipeline* pipeline_ = nullptr;
    std::size_t index_ = 0;

    // Reading state: the part being copied and what has been read so far.
    std::shared_ptr<const DeflatedPart> part_;
    std::size_t position_ = 0;
    std::uint64_t read_size_ = 0;
    std::uint32_t crc_ = 0;
    bool complete_ = false;

    zip_error_t error_{};
    std::optional<std::string> failure_;
};
