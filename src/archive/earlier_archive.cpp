#include "archive/earlier_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "archive/raw_deflate.h"
#include "archive/thread_scratch.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t directory_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::size_t end_size = 22;
constexpr std::size_t locator_size = 20;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t directory_header_size = 46;
constexpr std::size_t local_header_size = 30;
constexpr std::size_t max_comment = 0xffff;
constexpr std::uint16_t encrypted_flag = 0x0001;
constexpr std::uint16_t deflate_method = 8;

// What the directory of the earlier archive may cost in memory, its read window and its index
// together, for one flavor: a settings folder of about a hundred thousand files. Above it the
// backup compresses every file afresh.
constexpr std::uint64_t max_directory_memory = std::uint64_t{32} << 20;
// Holds the largest record of the directory (a header and three fields of up to 64 KiB).
constexpr std::size_t directory_window = std::size_t{1} << 20;

// What one entry of `name_length` bytes costs in the index: the map's node with the name and
// the entry, the name's own block, the allocator's headers, and the buckets (held twice while
// the map grows). More than it takes, so that the figure is a ceiling.
constexpr std::uint64_t index_cost(std::size_t name_length) {
    return sizeof(std::pair<const std::string, EarlierArchive::Entry>) + 64 +
           (name_length > 15 ? name_length + 48 : 0);
}

std::uint16_t u16(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t u32(const char* at) {
    return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
}

std::uint64_t u64(const char* at) {
    return static_cast<std::uint64_t>(u32(at)) | (static_cast<std::uint64_t>(u32(at + 4)) << 32);
}

// A window on the directory that moves along it: only this much of it is held at once.
class DirectoryWindow {
  public:
    DirectoryWindow(const EarlierArchive& archive, std::uint64_t at, std::uint64_t size)
        : archive_(archive), next_(at), left_(size) {
        buffer_.reserve(directory_window);
    }

    // The next `length` bytes of the directory (at most the window); nothing when the directory
    // ends first or cannot be read.
    const char* next(std::size_t length) {
        if (buffer_.size() - used_ < length) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
            used_ = 0;
            const std::size_t kept = buffer_.size();
            const auto more =
                static_cast<std::size_t>(std::min<std::uint64_t>(directory_window - kept, left_));
            buffer_.resize(kept + more);
            if (archive_.read_at(next_, buffer_.data() + kept, more) != more) {
                return nullptr;
            }
            next_ += more;
            left_ -= more;
            if (buffer_.size() < length) {
                return nullptr;
            }
        }
        return buffer_.data() + used_;
    }

    void consume(std::size_t length) { used_ += length; }

  private:
    const EarlierArchive& archive_;
    std::uint64_t next_;
    std::uint64_t left_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

struct InflateEnd {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

}  // namespace

EarlierArchive::EarlierArchive(fs::path path, std::unique_ptr<platform::ReadOnlyFile> file)
    : path_(std::move(path)), file_(std::move(file)) {}

std::unique_ptr<EarlierArchive> EarlierArchive::open(const fs::path& path, std::string& failure) {
    auto file = platform::ReadOnlyFile::open(path, failure);
    if (!file) {
        return nullptr;
    }
    std::unique_ptr<EarlierArchive> archive(new EarlierArchive(path, std::move(file)));
    if (!archive->read_directory(failure)) {
        return nullptr;
    }
    return archive;
}

std::optional<std::size_t> EarlierArchive::read_at(std::uint64_t offset, char* buffer,
                                                   std::size_t length) const {
    std::string ignored;
    return file_->read_at(offset, buffer, length, ignored);
}

// The end record is found from the end of the file (a comment may follow it); a zip64 archive
// has its figures in the zip64 end record that a locator before it points to.
bool EarlierArchive::read_directory(std::string& failure) {
    const auto state = file_->state();
    if (!state) {
        failure = "cannot read its size";
        return false;
    }
    file_size_ = state->size;
    const std::size_t tail_size =
        static_cast<std::size_t>(std::min<std::uint64_t>(file_size_, end_size + max_comment));
    std::vector<char> tail(tail_size);
    const std::uint64_t tail_at = file_size_ - tail_size;
    if (read_at(tail_at, tail.data(), tail_size) != tail_size) {
        failure = "cannot read it";
        return false;
    }
    std::optional<std::size_t> end_at;
    for (std::size_t at = tail_size >= end_size ? tail_size - end_size + 1 : 0; at-- > 0;) {
        if (u32(&tail[at]) == end_signature && at + end_size + u16(&tail[at + 20]) == tail_size) {
            end_at = at;
            break;
        }
    }
    if (!end_at) {
        failure = "not a zip archive, or cut short (no end of central directory)";
        return false;
    }
    const char* end = &tail[*end_at];
    std::uint64_t count = u16(end + 10);
    std::uint64_t directory_size = u32(end + 12);
    std::uint64_t directory_at = u32(end + 16);
    const std::uint64_t end_position = tail_at + *end_at;
    if (count == 0xffff || directory_size == 0xffffffff || directory_at == 0xffffffff) {
        char locator[locator_size];
        char zip64_end[zip64_end_size];
        if (end_position < locator_size ||
            read_at(end_position - locator_size, locator, locator_size) != locator_size ||
            u32(locator) != zip64_locator_signature ||
            read_at(u64(locator + 8), zip64_end, zip64_end_size) != zip64_end_size ||
            u32(zip64_end) != zip64_end_signature) {
            failure = "damaged zip64 end of central directory";
            return false;
        }
        count = u64(zip64_end + 32);
        directory_size = u64(zip64_end + 40);
        directory_at = u64(zip64_end + 48);
    }
    // The directory lies before the end record, and each of its entries takes a header at least.
    if (directory_at > end_position || directory_size > end_position - directory_at ||
        count > directory_size / directory_header_size) {
        failure = "damaged central directory";
        return false;
    }
    if (count > (max_directory_memory - directory_window) / index_cost(0)) {
        failure = "its central directory of " + std::to_string(count) +
                  " entries needs more memory than the " +
                  std::to_string(max_directory_memory >> 20) + " MiB allowed";
        return false;
    }
    return read_entries(directory_at, directory_size, count, failure);
}

// The directory is read a window at a time, so that only the index grows with it, up to what
// the memory allowed can hold.
bool EarlierArchive::read_entries(std::uint64_t at, std::uint64_t size, std::uint64_t count,
                                  std::string& failure) {
    DirectoryWindow window(*this, at, size);
    std::uint64_t cost = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const char* header = window.next(directory_header_size);
        if (header == nullptr || u32(header) != directory_signature) {
            failure = "damaged central directory";
            return false;
        }
        const std::size_t name_length = u16(header + 28);
        const std::size_t extra_length = u16(header + 30);
        const std::size_t comment_length = u16(header + 32);
        const std::size_t record_size =
            directory_header_size + name_length + extra_length + comment_length;
        header = window.next(record_size);
        if (header == nullptr) {
            failure = "damaged central directory";
            return false;
        }
        cost += index_cost(name_length);
        if (cost > max_directory_memory - directory_window) {
            failure = "its central directory needs more memory than the " +
                      std::to_string(max_directory_memory >> 20) + " MiB allowed";
            return false;
        }
        add_entry(header, name_length, extra_length);
        window.consume(record_size);
    }
    return true;
}

void EarlierArchive::add_entry(const char* header, std::size_t name_length,
                               std::size_t extra_length) {
    Entry entry;
    entry.flags = u16(header + 8);
    entry.method = u16(header + 10);
    entry.dos_time = u16(header + 12);
    entry.dos_date = u16(header + 14);
    entry.crc = u32(header + 16);
    entry.compressed_size = u32(header + 20);
    entry.size = u32(header + 24);
    entry.header_offset = u32(header + 42);
    std::string name(header + directory_header_size, name_length);
    // The zip64 extra field holds, in this order, each figure that did not fit.
    const char* extra = header + directory_header_size + name_length;
    for (std::size_t e = 0; e + 4 <= extra_length;) {
        const std::uint16_t id = u16(extra + e);
        const std::size_t length = u16(extra + e + 2);
        if (e + 4 + length > extra_length) {
            break;
        }
        if (id == 0x0001) {
            const char* field = extra + e + 4;
            const char* field_end = field + length;
            for (auto* value : {&entry.size, &entry.compressed_size, &entry.header_offset}) {
                if (*value == 0xffffffff && field + 8 <= field_end) {
                    *value = u64(field);
                    field += 8;
                }
            }
        }
        e += 4 + length;
    }
    entries_.emplace(std::move(name), entry);
}

const EarlierArchive::Entry* EarlierArchive::find(std::string_view name, std::uint64_t size,
                                                  std::uint16_t dos_date,
                                                  std::uint16_t dos_time) const {
    const auto found = entries_.find(std::string(name));
    if (found == entries_.end()) {
        return nullptr;
    }
    const Entry& entry = found->second;
    if (entry.size != size || entry.dos_date != dos_date || entry.dos_time != dos_time ||
        entry.method != deflate_method || (entry.flags & encrypted_flag) != 0) {
        return nullptr;
    }
    return &entry;
}

std::optional<std::uint64_t> EarlierArchive::data_offset(const Entry& entry) const {
    char header[local_header_size];
    if (read_at(entry.header_offset, header, local_header_size) != local_header_size ||
        u32(header) != local_signature) {
        return std::nullopt;
    }
    const std::uint64_t offset =
        entry.header_offset + local_header_size + u16(header + 26) + u16(header + 28);
    if (offset + entry.compressed_size > file_size_) {
        return std::nullopt;
    }
    return offset;
}

// The stored data is inflated and the file read side by side, a buffer at a time, so that memory
// stays small whatever the sizes.
std::optional<EarlierArchive::StoredData> EarlierArchive::compare(const Entry& entry,
                                                                  const fs::path& file) const {
    constexpr std::size_t chunk = std::size_t{1} << 20;
    auto& packed = thread_scratch<std::vector<char>, struct PackedBuffer>();
    auto& inflated = thread_scratch<std::vector<char>, struct InflatedBuffer>();
    auto& original = thread_scratch<std::vector<char>, struct OriginalBuffer>();
    packed.resize(chunk);
    inflated.resize(chunk);
    original.resize(chunk);

    const auto offset = data_offset(entry);
    std::string failure;
    const auto reader = platform::ReadOnlyFile::open(file, failure);
    if (!offset || !reader) {
        return std::nullopt;
    }
    const auto start = reader->state();
    if (!start || start->size != entry.size) {
        return std::nullopt;
    }

    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) {
        return std::nullopt;
    }
    const std::unique_ptr<z_stream, InflateEnd> guard(&stream);
    std::uint64_t packed_read = 0;
    std::uint64_t file_read = 0;
    std::uint32_t crc = 0;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        if (stream.avail_in == 0) {
            const auto length = static_cast<std::size_t>(
                std::min<std::uint64_t>(chunk, entry.compressed_size - packed_read));
            if (length == 0 || read_at(*offset + packed_read, packed.data(), length) != length) {
                return std::nullopt;
            }
            packed_read += length;
            stream.next_in = reinterpret_cast<unsigned char*>(packed.data());
            stream.avail_in = static_cast<uInt>(length);
        }
        stream.next_out = reinterpret_cast<unsigned char*>(inflated.data());
        stream.avail_out = static_cast<uInt>(chunk);
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            return std::nullopt;
        }
        const std::size_t produced = chunk - stream.avail_out;
        if (produced == 0) {
            continue;
        }
        if (file_read + produced > entry.size ||
            reader->read_at(file_read, original.data(), produced, failure) != produced ||
            std::memcmp(original.data(), inflated.data(), produced) != 0) {
            return std::nullopt;
        }
        crc = raw_deflate::crc32(crc, std::string_view(original.data(), produced));
        file_read += produced;
    }
    // All of the stored data and all of the file, nothing left over on either side.
    char beyond = 0;
    if (stream.avail_in != 0 || packed_read != entry.compressed_size || file_read != entry.size ||
        reader->read_at(file_read, &beyond, 1, failure) != 0 || crc != entry.crc) {
        return std::nullopt;
    }
    if (reader->state() != start || platform::file_state(file) != start) {
        return std::nullopt;
    }
    return StoredData{this, *offset, entry.compressed_size, entry.size, entry.crc};
}
