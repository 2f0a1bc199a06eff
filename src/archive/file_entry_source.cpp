/*
 * Wraps one disk file as a libzip source. make_source registers the static callback with this
 * object as its user data, and libzip then drives handle through the open, stat, read, close and
 * free commands. Each failure records both a message in failure_ and a libzip error in error_,
 * which libzip fetches with the error command.
 */
#include "archive/file_entry_source.h"

#include <cerrno>
#include <system_error>

FileEntrySource::FileEntrySource(std::filesystem::path file, std::uint64_t size)
    : file_(std::move(file)), size_(size) {
    zip_error_init(&error_);
}

FileEntrySource::~FileEntrySource() {
    zip_error_fini(&error_);
}

zip_source_t* FileEntrySource::make_source(zip_t* archive) {
    return zip_source_function(archive, &FileEntrySource::callback, this);
}

zip_int64_t FileEntrySource::callback(void* self, void* data, zip_uint64_t length,
                                      zip_source_cmd_t command) {
    return static_cast<FileEntrySource*>(self)->handle(data, length, command);
}

zip_int64_t FileEntrySource::fail(int zip_code, const std::string& what) {
    // errno is read first, because building the message below may change it.
    const int system_code = errno;
    failure_ = what + ": " + std::generic_category().message(system_code);
    zip_error_set(&error_, zip_code, system_code);
    stream_.close();
    return -1;
}

zip_int64_t FileEntrySource::handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
        case ZIP_SOURCE_OPEN:
            // errno is cleared so that fail reports this call's error, not one left over from an
            // earlier call.
            errno = 0;
            stream_.open(file_, std::ios::binary);
            if (!stream_) {
                return fail(ZIP_ER_OPEN, "cannot open");
            }
            return 0;
        case ZIP_SOURCE_READ: {
            errno = 0;
            stream_.read(static_cast<char*>(data), static_cast<std::streamsize>(length));
            // Only bad() counts as a failure. A short read at the end of the file sets eof and
            // fail, and the bytes it did get are still returned; a result of 0 tells libzip the
            // data has ended.
            if (stream_.bad()) {
                return fail(ZIP_ER_READ, "cannot read");
            }
            return static_cast<zip_int64_t>(stream_.gcount());
        }
        case ZIP_SOURCE_CLOSE:
            stream_.close();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
            if (stat == nullptr) {
                return -1;
            }
            zip_stat_init(stat);
            // The size found when the file was added: libzip needs it up front to choose the
            // header format; the real size is counted while reading.
            stat->size = size_;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error_, data, length);
        case ZIP_SOURCE_FREE:
            stream_.close();
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        default:
            zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}
