/*
 * Collects entry descriptions through chained calls and writes them on demand into a libarchive
 * writer whose output goes to a std::string, with an optional compression filter. Each bytes()
 * call starts a fresh writer, so one builder can give several archives. Every libarchive status
 * passes through check, which turns failures into std::runtime_error and lets warnings through.
 */
#include "support/tar_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace {

// Write callback: `target` is the string given to archive_write_open, and the whole buffer is
// reported as taken.
la_ssize_t append(archive*, void* target, const void* buffer, size_t size) {
    static_cast<std::string*>(target)->append(static_cast<const char*>(buffer), size);
    return static_cast<la_ssize_t>(size);
}

// Statuses below ARCHIVE_WARN (ARCHIVE_FAILED, ARCHIVE_FATAL) throw; OK and warnings pass.
void check(archive* a, int status, const std::string& what) {
    if (status < ARCHIVE_WARN) {
        const char* why = archive_error_string(a);
        throw std::runtime_error("tar builder: " + what + ": " + (why ? why : "failed"));
    }
}

}  // namespace

TarBuilder& TarBuilder::file(std::string name, std::string content, unsigned mode) {
    entries_.push_back({std::move(name), AE_IFREG, mode, std::move(content), {}});
    return *this;
}

TarBuilder& TarBuilder::folder(std::string name) {
    entries_.push_back({std::move(name), AE_IFDIR, 0755, {}, {}});
    return *this;
}

TarBuilder& TarBuilder::symlink(std::string name, std::string target) {
    entries_.push_back({std::move(name), AE_IFLNK, 0777, {}, std::move(target)});
    return *this;
}

// A hard link is a regular-file entry with a link target; bytes() tells it apart from a file by
// the non-empty link.
TarBuilder& TarBuilder::hardlink(std::string name, std::string target) {
    entries_.push_back({std::move(name), AE_IFREG, 0644, {}, std::move(target)});
    return *this;
}

TarBuilder& TarBuilder::fifo(std::string name) {
    entries_.push_back({std::move(name), AE_IFIFO, 0644, {}, {}});
    return *this;
}

TarBuilder& TarBuilder::char_device(std::string name) {
    entries_.push_back({std::move(name), AE_IFCHR, 0644, {}, {}});
    return *this;
}

std::string TarBuilder::bytes(Compression compression) const {
    // The unique_ptr frees the writer also when check throws.
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                   archive_write_free);
    archive* a = writer.get();
    check(a, archive_write_set_format_pax_restricted(a), "format");
    switch (compression) {
        case Compression::none:
            break;
        case Compression::gzip:
            check(a, archive_write_add_filter_gzip(a), "gzip");
            break;
        case Compression::bzip2:
            check(a, archive_write_add_filter_bzip2(a), "bzip2");
            break;
        case Compression::xz:
            check(a, archive_write_add_filter_xz(a), "xz");
            break;
    }
    // No padding after the end: a cut-off archive is then really missing part of its stream.
    check(a, archive_write_set_bytes_in_last_block(a, 1), "block size");
    std::string out;
    // Only a write callback is given; the string is its client data.
    check(a, archive_write_open(a, &out, nullptr, append, nullptr), "open");
    for (const auto& spec : entries_) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            archive_entry_free);
        archive_entry_set_pathname(entry.get(), spec.name.c_str());
        archive_entry_set_filetype(entry.get(), spec.type);
        archive_entry_set_perm(entry.get(), spec.mode);
        // A fixed mtime keeps the bytes the same for the same entries.
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        if (spec.type == AE_IFLNK) {
            archive_entry_set_symlink(entry.get(), spec.link.c_str());
        } else if (spec.type == AE_IFREG && !spec.link.empty()) {
            archive_entry_set_hardlink(entry.get(), spec.link.c_str());
        } else if (spec.type == AE_IFCHR) {
            archive_entry_set_rdev(entry.get(), 0x0103);  // /dev/null's numbers
        }
        // Size comes from content: 0 for folders, links and devices.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(spec.content.size()));
        check(a, archive_write_header(a, entry.get()), spec.name);
        if (!spec.content.empty()) {
            const auto written = archive_write_data(a, spec.content.data(), spec.content.size());
            // A short write is reported through check with ARCHIVE_FATAL, so libarchive's own
            // error text ends up in the message.
            if (written != static_cast<la_ssize_t>(spec.content.size())) {
                check(a, ARCHIVE_FATAL, spec.name);
            }
        }
    }
    // Closing flushes the compression filter and the end-of-archive blocks; out is complete only
    // after it.
    check(a, archive_write_close(a), "close");
    return out;
}
