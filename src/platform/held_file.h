#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace platform {

// A file this process holds an exclusive operating-system lock on (flock on Linux and macOS,
// LockFileEx on Windows), which the system lets go of when the file is closed or the process
// ends, however it ends. The lock belongs to the open file, so a second open of the same file,
// in this process or another, is refused while the first holds it. Programs this process starts
// do not inherit it. Others may read the file while it is held.
class HeldFile {
  public:
    // Opens `path` (created when missing) and locks it, without waiting; nothing when another
    // open of the file holds the lock. Throws std::system_error when the file cannot be opened
    // or locked for another reason.
    static std::unique_ptr<HeldFile> try_hold(const std::filesystem::path& path);
    // Lets go of the lock and closes the file.
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Replaces the file's content with `text`. Throws std::system_error.
    void write(std::string_view text);

  private:
    explicit HeldFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

}  // namespace platform
