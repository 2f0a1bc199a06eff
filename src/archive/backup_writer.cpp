#include "archive/backup_writer.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <system_error>

#include "archive/archive_error.h"
#include "archive/compression_pool.h"
#include "archive/deflate_pipeline.h"
#include "archive/deflated_entry_source.h"
#include "archive/libzip_handles.h"
#include "archive/zip_time.h"

namespace fs = std::filesystem;

struct BackupWriter::Entry {
    std::unique_ptr<DeflatedEntrySource> source;
    zip_uint64_t index = 0;
    bool live = true;
    const EarlierArchive::Entry* earlier = nullptr;
    // Archives written again because the file changed after libzip had part of it.
    int rewrites = 0;
};

namespace {

constexpr int deflate_level = 9;
// How often the archive is written again for one file that changes while it is written.
constexpr int max_rewrites = 2;
// File type "regular file" in the Unix mode stored in the external attributes.
constexpr std::uint32_t unix_regular_file = 0100000;

std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string random_suffix() {
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string suffix;
    for (int i = 0; i < 8; ++i) {
        suffix += alphabet[pick(device)];
    }
    return suffix;
}

std::optional<std::string> open_failure(const fs::path& file) {
    errno = 0;
    std::ifstream probe(file, std::ios::binary);
    if (probe) {
        return std::nullopt;
    }
    return "cannot open: " + std::generic_category().message(errno);
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string zip_failure(zip_t* archive) {
    return zip_error_strerror(zip_get_error(archive));
}

// libzip writes no file for an archive without entries, but an empty backup is still a backup:
// the end-of-central-directory record alone is a valid empty zip archive.
void write_empty_archive(const fs::path& file) {
    static constexpr char end_of_central_directory[22] = {'P', 'K', 5, 6};
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(end_of_central_directory, sizeof end_of_central_directory);
    out.close();
    if (!out) {
        throw ArchiveError("Cannot write the archive " + utf8(file));
    }
}

}  // namespace

BackupWriter::BackupWriter(fs::path destination, SkipReport on_skip)
    : destination_(std::move(destination)), on_skip_(std::move(on_skip)) {
    partial_ = destination_;
    partial_ += std::string(partial_marker) + random_suffix();
    int error = 0;
    archive_ = zip_open(utf8(partial_).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive_ == nullptr) {
        throw ArchiveError("Cannot create the archive " + utf8(partial_) + ": " +
                           zip_open_error_text(error));
    }
}

BackupWriter::~BackupWriter() {
    // The sources point into entries_, so libzip lets go of them first.
    if (archive_ != nullptr) {
        zip_discard(archive_);
    }
    if (!committed_) {
        std::error_code ignored;
        fs::remove(partial_, ignored);
    }
}

std::optional<std::string> BackupWriter::reuse_from(const fs::path& earlier) {
    std::string failure;
    earlier_ = EarlierArchive::open(earlier, failure);
    if (!earlier_) {
        return failure;
    }
    return std::nullopt;
}

bool BackupWriter::add_file(const fs::path& file, const std::string& name) {
    const auto skip = [&](const std::string& reason) {
        if (on_skip_) {
            on_skip_(file, reason);
        }
        return false;
    };
    std::error_code error;
    const auto status = fs::status(file, error);
    if (error) {
        return skip("cannot read its status: " + error.message());
    }
    if (!fs::is_regular_file(status)) {
        return skip("not a regular file");
    }
    const auto size = fs::file_size(file, error);
    const auto mtime = error ? std::time_t{} : modification_time(file, error);
    if (error) {
        return skip("cannot read its status: " + error.message());
    }
    if (const auto failure = open_failure(file)) {
        return skip(*failure);
    }

    auto entry = std::make_unique<DeflatedEntrySource>(file, size);
    zip_source_t* source = entry->make_source(archive_);
    if (source == nullptr) {
        throw ArchiveError("Cannot add " + name + ": " + zip_failure(archive_));
    }
    const bool ascii = is_ascii(name);
    zip_int64_t index =
        zip_file_add(archive_, name.c_str(), source, ascii ? ZIP_FL_ENC_GUESS : ZIP_FL_ENC_UTF_8);
    if (index < 0 && !ascii && zip_error_code_zip(zip_get_error(archive_)) == ZIP_ER_INVAL) {
        // A name that is not UTF-8 (Linux allows any bytes) is kept byte for byte, unflagged.
        zip_error_clear(archive_);
        index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_RAW);
    }
    if (index < 0) {
        zip_source_free(source);
        throw ArchiveError("Cannot add " + name + ": " + zip_failure(archive_));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // libzip holds the source from here on: the entry must outlive the archive, also when a
    // setter below fails and the archive is discarded.
    const auto stored_time = storable_time(mtime);
    const EarlierArchive::Entry* earlier = nullptr;
    if (earlier_) {
        const auto dos = dos_time(stored_time);
        earlier = earlier_->find(name, size, dos.date, dos.time);
    }
    entries_.push_back(Entry{std::move(entry), at, true, earlier});
    const std::uint32_t mode =
        unix_regular_file | static_cast<std::uint32_t>(status.permissions() & fs::perms::mask);
    if (zip_set_file_compression(archive_, at, ZIP_CM_DEFLATE, deflate_level) != 0 ||
        zip_file_set_mtime(archive_, at, stored_time, 0) != 0 ||
        zip_file_set_external_attributes(archive_, at, 0, ZIP_OPSYS_UNIX, mode << 16) != 0) {
        throw ArchiveError("Cannot add " + name + ": " + zip_failure(archive_));
    }
    return true;
}

void BackupWriter::set_comment(const std::string& text) {
    if (zip_set_archive_comment(archive_, text.data(), static_cast<zip_uint16_t>(text.size())) !=
        0) {
        throw ArchiveError("Cannot set the comment of " + utf8(partial_) + ": " +
                           zip_failure(archive_));
    }
}

void BackupWriter::commit() {
    try {
        if (live_entries() == 0) {
            zip_discard(archive_);
            archive_ = nullptr;
            write_empty_archive(partial_);
        } else {
            close_archive();
        }
        std::error_code error;
        fs::rename(partial_, destination_, error);
        if (error) {
            throw ArchiveError("Cannot move the archive to " + utf8(destination_) + ": " +
                               error.message());
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove(partial_, ignored);
        throw;
    }
    committed_ = true;
}

// Writing the archive reads and compresses every file. When one of them cannot be read any more,
// zip_close fails as a whole and keeps the archive open unchanged: the unreadable files are dropped
// and the archive is written again.
void BackupWriter::close_archive() {
    for (;;) {
        if (write_archive()) {
            archive_ = nullptr;
            return;
        }
        const std::string reason = zip_failure(archive_);
        if (!settle_failed_entries()) {
            throw ArchiveError("Cannot write the archive " + utf8(destination_) + ": " + reason);
        }
        if (live_entries() == 0) {
            zip_discard(archive_);
            archive_ = nullptr;
            write_empty_archive(partial_);
            return;
        }
    }
}

// The files are read and deflated on the compression pool, ahead of libzip, which writes the
// entries in order and copies their data as it is.
bool BackupWriter::write_archive() {
    std::vector<DeflatePipeline::File> files;
    std::vector<DeflatedEntrySource*> sources;
    for (const auto& entry : entries_) {
        if (entry.live) {
            files.push_back({entry.source->file(), entry.source->size(),
                             entry.earlier ? earlier_.get() : nullptr, entry.earlier});
            sources.push_back(entry.source.get());
        }
    }
    DeflatePipeline pipeline(std::move(files), CompressionPool::shared(),
                             DeflatePipeline::Limits{});
    for (std::size_t index = 0; index < sources.size(); ++index) {
        sources[index]->attach(pipeline, index);
    }
    return zip_close(archive_) == 0;
}

// Drops the entry whose file failed and any other that cannot be opened now, so that files
// removed together cost one more attempt, not one each. A file that changed after libzip had part
// of it is kept for the next attempt, a few times. Returns whether another attempt is worth it.
bool BackupWriter::settle_failed_entries() {
    bool dropped = false;
    for (auto& entry : entries_) {
        if (!entry.live) {
            continue;
        }
        auto failure = entry.source->failure();
        const bool changed = entry.source->changed();
        entry.source->clear_failure();
        if (changed && entry.rewrites < max_rewrites) {
            // Compressed afresh next time: the file or the earlier archive is not what it was.
            ++entry.rewrites;
            entry.earlier = nullptr;
            dropped = true;
            continue;
        }
        if (!failure) {
            failure = open_failure(entry.source->file());
        }
        if (!failure) {
            continue;
        }
        if (zip_delete(archive_, entry.index) != 0) {
            throw ArchiveError("Cannot write the archive " + utf8(destination_) + ": " +
                               zip_failure(archive_));
        }
        entry.live = false;
        dropped = true;
        if (on_skip_) {
            on_skip_(entry.source->file(), *failure);
        }
    }
    return dropped;
}

std::size_t BackupWriter::live_entries() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.live; }));
}
