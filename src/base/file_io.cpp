#include "base/file_io.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/platform.h"

namespace file_io {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& file) {
    const int code = errno != 0 ? errno : EIO;
    throw std::system_error(code, std::generic_category(),
                            what + " " + platform::path_to_utf8(file));
}

}  // namespace

std::string read(const std::filesystem::path& file) {
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fail("cannot open", file);
    }
    std::string bytes;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // A failed read(2) turns into badbit; the end of the file only sets eof and fail.
    if (in.bad()) {
        fail("cannot read", file);
    }
    return bytes;
}

void write_atomically(const std::filesystem::path& file, std::string_view bytes) {
    // A link stays a link: the file it leads to is replaced, from beside that file (a rename
    // onto the link would replace the link itself with a plain file).
    const auto destination = platform::link_destination(file);
    auto temporary = destination;
    temporary += ".tmp";
    errno = 0;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            fail("cannot create", temporary);
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        out.close();
        if (!out) {
            const int code = errno;
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            errno = code;
            fail("cannot write", temporary);
        }
    }
    std::error_code error;
    try {
        // Without it a power loss soon after the rename may leave the name with no data.
        platform::sync_to_disk(temporary);
    } catch (const std::system_error& failure) {
        error = failure.code();
    }
    if (!error) {
        std::filesystem::rename(temporary, destination, error);
    }
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::system_error(error, "cannot replace " + platform::path_to_utf8(destination));
    }
}

}  // namespace file_io
