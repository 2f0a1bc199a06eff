/*
 * Builds zip archives in memory with libzip from the entries that file, folder, symlink and
 * declare_size queue, then edits the written bytes in place. bytes() writes every entry into a
 * growable buffer source and reads the finished archive back out. It then clears the UTF-8 flag of
 * entries asked to carry none and overwrites the declared sizes, finding each entry's headers
 * through the end and central directory records. write saves the same bytes to a file.
 * write_zip64_directory writes zip64 end records by hand after a given directory.
 */
#include "support/zip_builder.h"

#include <zip.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

// The message is copied before zip_discard, because zip_discard frees the archive together with
// its error state.
[[noreturn]] void fail(const std::string& what, zip_t* zip) {
    const std::string reason = zip_strerror(zip);
    zip_discard(zip);
    throw std::runtime_error("ZipBuilder: " + what + ": " + reason);
}

// Reads the whole archive in one call, since stat.size is the buffer's full length once zip_close
// has written it. A short or failed read throws instead of returning truncated bytes.
std::string read_all(zip_source_t* source) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source, &stat) != 0 || zip_source_open(source) != 0) {
        throw std::runtime_error("ZipBuilder: cannot read the archive built");
    }
    std::string bytes(stat.size, '\0');
    const zip_int64_t count = zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
    if (count < 0 || static_cast<zip_uint64_t>(count) != stat.size) {
        throw std::runtime_error("ZipBuilder: cannot read the archive built");
    }
    return bytes;
}

// Little-endian, as every zip field is: bytes 0x34 0x12 read as 0x1234. at() throws out_of_range
// for a field past the end.
std::uint16_t read16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

std::uint32_t read32(const std::string& bytes, std::size_t at) {
    return read16(bytes, at) | static_cast<std::uint32_t>(read16(bytes, at + 2)) << 16;
}

void write16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes.at(at) = static_cast<char>(value & 0xff);
    bytes.at(at + 1) = static_cast<char>(value >> 8);
}

void write32(std::string& bytes, std::size_t at, std::uint32_t value) {
    write16(bytes, at, static_cast<std::uint16_t>(value & 0xffff));
    write16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// Where the headers of the entry `name` start: its central directory record and its local
// header. The archive has no comment, so its end record is the last 22 bytes.
struct Headers {
    std::size_t central = 0;
    std::size_t local = 0;
};

// Walks the central directory from the offset in the end record (bytes 16-19), for as many records
// as bytes 10-11 count. It compares the name at byte 46 of each record, and the first match wins,
// so a duplicate name resolves to the earlier entry.
Headers find_headers(const std::string& bytes, const std::string& name) {
    if (bytes.size() < 22 || read32(bytes, bytes.size() - 22) != 0x06054b50) {
        throw std::runtime_error("ZipBuilder: no end of central directory record");
    }
    const std::size_t end_record = bytes.size() - 22;
    std::size_t at = read32(bytes, end_record + 16);
    for (unsigned entry = 0; entry < read16(bytes, end_record + 10); ++entry) {
        const std::size_t name_length = read16(bytes, at + 28);
        if (name_length == name.size() && bytes.compare(at + 46, name_length, name) == 0) {
            return {at, read32(bytes, at + 42)};
        }
        // A record is 46 fixed bytes plus its name, extra field and comment, whose lengths sit at
        // bytes 28, 30 and 32. For example, "a.txt" with no extra field or comment moves 51 bytes
        // on.
        at += 46 + name_length + read16(bytes, at + 30) + read16(bytes, at + 32);
    }
    throw std::runtime_error("ZipBuilder: no entry named " + name);
}

// Overwrites the uncompressed size at byte 24 of the central record and at byte 22 of the local
// header. CRC and data stay as written, so readers see a size that disagrees with the content.
void patch_declared_size(std::string& bytes, const std::string& name, std::uint32_t size) {
    const Headers headers = find_headers(bytes, name);
    write32(bytes, headers.central + 24, size);
    write32(bytes, headers.local + 22, size);
}

// libzip flags every name that reads as UTF-8; the flag (bit 11 of the general purpose bits)
// is cleared afterwards.
void clear_utf8_flag(std::string& bytes, const std::string& name) {
    constexpr std::uint16_t utf8_flag = 1u << 11;
    const Headers headers = find_headers(bytes, name);
    // Both copies of the flags are cleared, at byte 8 of the central record and byte 6 of the
    // local header.
    write16(bytes, headers.central + 8, read16(bytes, headers.central + 8) & ~utf8_flag);
    write16(bytes, headers.local + 6, read16(bytes, headers.local + 6) & ~utf8_flag);
}

}  // namespace

ZipBuilder& ZipBuilder::file(std::string name, std::string content, Options options) {
    entries_.push_back({std::move(name), std::move(content), false, options});
    return *this;
}

// An empty name becomes "/".
ZipBuilder& ZipBuilder::folder(std::string name, Options options) {
    if (name.empty() || name.back() != '/') {
        name.push_back('/');
    }
    entries_.push_back({std::move(name), {}, true, options});
    return *this;
}

ZipBuilder& ZipBuilder::symlink(std::string name, std::string target) {
    return file(std::move(name), std::move(target), {.unix_mode = 0120777});
}

// Sizes are applied after all entries are written, in call order, so a later call for the same
// name wins. The name must match an entry's exactly, including the "/" that folder adds, or
// bytes() throws.
ZipBuilder& ZipBuilder::declare_size(std::string name, std::uint32_t size) {
    declared_sizes_.emplace_back(std::move(name), size);
    return *this;
}

std::string ZipBuilder::bytes() const {
    if (entries_.empty()) {
        // libzip writes nothing at all for an archive without entries.
        return std::string("PK\x05\x06", 4) + std::string(18, '\0');
    }
    zip_error_t error;
    zip_error_init(&error);
    // A buffer source created with no data grows as zip_close writes into it.
    SourcePtr output(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_error_fini(&error);
    if (!output) {
        throw std::runtime_error("ZipBuilder: cannot create a buffer");
    }
    // The archive frees its source on close; the builder reads it afterwards.
    zip_source_keep(output.get());
    zip_t* zip = zip_open_from_source(output.get(), ZIP_TRUNCATE, nullptr);
    if (zip == nullptr) {
        // On failure zip_open_from_source leaves the source to the caller. This drops the
        // reference zip_source_keep added, and output drops the other.
        zip_source_free(output.get());
        throw std::runtime_error("ZipBuilder: cannot open an archive for writing");
    }
    for (const auto& entry : entries_) {
        const zip_flags_t flags =
            entry.options.name == NameFlag::utf8_flag ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
        zip_int64_t index = -1;
        if (entry.folder) {
            index = zip_dir_add(zip, entry.name.c_str(), flags);
        } else {
            zip_source_t* data =
                zip_source_buffer(zip, entry.content.data(), entry.content.size(), 0);
            if (data == nullptr) {
                fail("cannot add " + entry.name, zip);
            }
            index = zip_file_add(zip, entry.name.c_str(), data, flags);
            if (index < 0) {
                // zip_file_add does not take the source when it fails, so it is freed here.
                zip_source_free(data);
            }
        }
        if (index < 0) {
            fail("cannot add " + entry.name, zip);
        }
        const auto at = static_cast<zip_uint64_t>(index);
        const zip_int32_t method =
            entry.options.method == Method::store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (!entry.folder && zip_set_file_compression(zip, at, method, 0) != 0) {
            fail("cannot set the compression of " + entry.name, zip);
        }
        if (entry.options.unix_mode &&
            zip_file_set_external_attributes(zip, at, 0, ZIP_OPSYS_UNIX,
                                             *entry.options.unix_mode << 16) != 0) {
            fail("cannot set the attributes of " + entry.name, zip);
        }
    }
    if (zip_close(zip) != 0) {
        fail("cannot write the archive", zip);
    }
    // The bytes exist only after zip_close, which is when libzip writes the archive into output.
    std::string bytes = read_all(output.get());
    for (const auto& entry : entries_) {
        if (entry.options.name == NameFlag::no_flag) {
            clear_utf8_flag(bytes, entry.name);
        }
    }
    for (const auto& [name, size] : declared_sizes_) {
        patch_declared_size(bytes, name, size);
    }
    return bytes;
}

// Each call rebuilds the bytes. The file is truncated first, and a failed write or flush throws.
void ZipBuilder::write(const std::filesystem::path& file) const {
    const std::string data = bytes();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out.flush()) {
        throw std::runtime_error("ZipBuilder: cannot write " + file.string());
    }
}

void write_zip64_directory(const std::filesystem::path& file, std::string_view directory,
                           std::uint64_t directory_size, std::uint64_t count) {
    std::string records;
    const auto put = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            records += static_cast<char>((value >> (8 * i)) & 0xff);
        }
    };
    // The zip64 end record, right after the directory.
    put(0x06064b50, 4);
    // 44 is the record's size without its signature and this size field: 2+2+4+4+8+8+8+8. 45 is
    // the zip64 version, used for both made-by and needed.
    put(44, 8);
    put(45, 2);
    put(45, 2);
    put(0, 4);
    put(0, 4);
    put(count, 8);
    put(count, 8);
    put(directory_size, 8);
    put(0, 8);
    // The locator that points to it, and the end record whose figures send there.
    put(0x07064b50, 4);
    put(0, 4);
    // The zip64 end record's offset equals directory_size, because the directory starts at byte 0
    // and the record follows it.
    put(directory_size, 8);
    put(1, 4);
    put(0x06054b50, 4);
    put(0, 4);
    // Counts, size and offset set to all ones send readers to the zip64 record for the real
    // figures.
    put(0xffff, 2);
    put(0xffff, 2);
    put(0xffffffff, 4);
    put(0xffffffff, 4);
    put(0, 2);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(directory.data(), static_cast<std::streamsize>(directory.size()));
    // Seeking past the written bytes leaves the gap unwritten, so the records land at
    // directory_size, as the locator says.
    out.seekp(static_cast<std::streamoff>(directory_size));
    out.write(records.data(), static_cast<std::streamsize>(records.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}
