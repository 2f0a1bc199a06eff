#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

// The data of one archive entry, streamed from a file on disk while libzip compresses it.
// libzip opens a source only when the archive is closed, long after the file was found, so the
// file may have gone by then: the source remembers why it failed, and the writer leaves that
// entry out instead of losing the whole archive.
class FileEntrySource {
  public:
    FileEntrySource(std::filesystem::path file, std::uint64_t size);
    ~FileEntrySource();
    FileEntrySource(const FileEntrySource&) = delete;
    FileEntrySource& operator=(const FileEntrySource&) = delete;

    // A libzip source over this object, which must outlive it; libzip frees the source, never
    // this object.
    zip_source_t* make_source(zip_t* archive);

    const std::filesystem::path& file() const { return file_; }
    // Why the last attempt to read the file failed; nothing when it did not.
    const std::optional<std::string>& failure() const { return failure_; }
    void clear_failure() { failure_.reset(); }

  private:
    static zip_int64_t callback(void* self, void* data, zip_uint64_t length,
                                zip_source_cmd_t command);
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t fail(int zip_code, const std::string& what);

    std::filesystem::path file_;
    std::uint64_t size_;
    std::ifstream stream_;
    zip_error_t error_{};
    std::optional<std::string> failure_;
};
