#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/held_file.h"

namespace platform {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path = {}) {
    throw std::system_error(errno, std::generic_category(),
                            path.empty() ? what : what + " " + path.string());
}

}  // namespace

std::unique_ptr<HeldFile> HeldFile::try_hold(const std::filesystem::path& path) {
    // Close-on-exec: a started program sharing the open file would keep the lock past our end.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        fail("cannot open", path);
    }
    // flock, not fcntl: fcntl's locks belong to the process, so a second open by another thread
    // would share them, and closing any descriptor of the file would let go of them.
    int locked = 0;
    do {
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK) {
            return nullptr;
        }
        errno = error;
        fail("cannot lock", path);
    }
    return std::unique_ptr<HeldFile>(new HeldFile(descriptor));
}

HeldFile::~HeldFile() {
    ::close(static_cast<int>(handle_));
}

void HeldFile::write(std::string_view text) {
    const int descriptor = static_cast<int>(handle_);
    if (::ftruncate(descriptor, 0) != 0) {
        fail("cannot empty the held file");
    }
    for (std::size_t done = 0; done < text.size();) {
        const auto written =
            ::pwrite(descriptor, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (written < 0 && errno != EINTR) {
            fail("cannot write the held file");
        }
        done += written > 0 ? static_cast<std::size_t>(written) : 0;
    }
}

}  // namespace platform
