#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace platform {

// What a file is at one moment, as far as its reader can tell without reading it: which file
// (links followed), how long, and when its data last changed (in nanoseconds where the system
// keeps them). A file saved anew, in place or under another name renamed over it, changes one of
// them.
struct FileState {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;

    bool operator==(const FileState&) const = default;
};

// The state of what `path` leads to; nothing when it cannot be reached.
std::optional<FileState> file_state(const std::filesystem::path& path);

// The time now, on the clock of FileState::modified_ns.
std::int64_t file_clock_now_ns();

// A file opened for reading once, so that all its parts come from the same file even when
// another one is renamed over its name meanwhile. Reads at an offset leave no position behind,
// so several threads may read one file at once.
class ReadOnlyFile {
  public:
    // The file, or nothing with the reason in `failure` ("cannot open: ...").
    static std::unique_ptr<ReadOnlyFile> open(const std::filesystem::path& path,
                                              std::string& failure);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Reads up to `length` bytes at `offset`, fewer only at the end of the file. Nothing, with
    // the reason in `failure`, when the system refuses.
    std::optional<std::size_t> read_at(std::uint64_t offset, char* buffer, std::size_t length,
                                       std::string& failure) const;

    // The state of the open file now; nothing when the system cannot tell.
    std::optional<FileState> state() const;

  private:
    explicit ReadOnlyFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

}  // namespace platform
