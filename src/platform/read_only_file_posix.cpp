/*
 * Reads files through POSIX descriptors. ReadOnlyFile keeps one descriptor from open() until its
 * destructor closes it, and read_at reads at explicit offsets with pread. state() and file_state
 * both use state_of to turn a stat record into a FileState. Both follow links: state() uses fstat
 * on a file that open already resolved, and file_state uses stat on the name.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/read_only_file.h"

namespace platform {

namespace {

// Reads errno, so it must run right after the failing call, before anything else can change it.
std::string system_failure(const std::string& what) {
    return what + ": " + std::generic_category().message(errno);
}

FileState state_of(const struct stat& info) {
#if defined(__APPLE__)
    const auto& modified = info.st_mtimespec;
#else
    const auto& modified = info.st_mtim;
#endif
    // Seconds and nanoseconds are joined into one count: tv_sec 2 and tv_nsec 5 give
    // 2'000'000'005.
    return FileState{FileIdentity{static_cast<std::uint64_t>(info.st_dev), 0,
                                  static_cast<std::uint64_t>(info.st_ino)},
                     static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(modified.tv_sec) * 1'000'000'000 + modified.tv_nsec};
}

}  // namespace

std::optional<FileState> file_state(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return state_of(info);
}

std::int64_t file_clock_now_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Uses the realtime clock that file modification times use, so the two values can be compared.
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path,
                                                 std::string& failure) {
    errno = 0;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        failure = system_failure("cannot open");
        return nullptr;
    }
    return std::unique_ptr<ReadOnlyFile>(new ReadOnlyFile(descriptor));
}

ReadOnlyFile::~ReadOnlyFile() {
    ::close(static_cast<int>(handle_));
}

std::optional<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, char* buffer,
                                                 std::size_t length, std::string& failure) const {
    std::size_t done = 0;
    // pread may return fewer bytes than asked for, so it repeats until the length is read. A call
    // cut short by a signal (EINTR) is retried, and a return of 0 marks the end of the file. A
    // 10-byte file read at offset 8 for 5 bytes gives 2, then 0, so 2 is returned.
    while (done < length) {
        const ssize_t count = ::pread(static_cast<int>(handle_), buffer + done, length - done,
                                      static_cast<off_t>(offset + done));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = system_failure("cannot read");
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    return done;
}

std::optional<FileState> ReadOnlyFile::state() const {
    struct stat info {};
    if (::fstat(static_cast<int>(handle_), &info) != 0) {
        return std::nullopt;
    }
    return state_of(info);
}

}  // namespace platform
