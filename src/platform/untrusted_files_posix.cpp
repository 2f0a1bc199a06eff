/*
 * POSIX forms of the ownership check and the bounded read. Both work on the name itself, through
 * lstat and O_NOFOLLOW. The read then checks type and size on the open descriptor, so a name
 * swapped after opening cannot change what is checked.
 */
#include "platform/untrusted_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/platform.h"

namespace platform {

std::optional<bool> owned_by_this_user(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    // Compared with the effective user id, the one whose rights the process acts with.
    return status.st_uid == ::geteuid();
}

std::string read_regular_file(const fs::path& path, std::size_t most) {
    const auto fail = [&](int code) -> std::system_error {
        return {code, std::generic_category(), "cannot read " + path_to_utf8(path)};
    };
    // O_NONBLOCK: opening a FIFO for reading waits for a writer otherwise.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) {
        throw fail(errno);
    }
    // Closes the descriptor on every throw and on return.
    struct Closer {
        int file;
        ~Closer() { ::close(file); }
    } closer{file};
    struct stat status {};
    if (::fstat(file, &status) != 0) {
        throw fail(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        throw fail(EINVAL);
    }
    if (static_cast<std::uintmax_t>(status.st_size) > most) {
        throw fail(EFBIG);
    }
    // One byte more than allowed tells a file that grew since.
    std::string text(most + 1, '\0');
    std::size_t got = 0;
    // Reads until the buffer of most + 1 bytes is full or the file ends. With most 10 and a file
    // now 15 bytes long, 11 bytes are read and the file is refused.
    while (got < text.size()) {
        const auto read = ::read(file, text.data() + got, text.size() - got);
        // A read interrupted by a signal is tried again.
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            throw fail(errno);
        }
        if (read == 0) {
            break;
        }
        got += static_cast<std::size_t>(read);
    }
    if (got > most) {
        throw fail(EFBIG);
    }
    text.resize(got);
    return text;
}

}  // namespace platform
