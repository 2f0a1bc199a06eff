/*
 * Turns a DeflatePipeline's already deflated parts of one file into a libzip source, so that
 * libzip writes them as a deflated entry without compressing them again. libzip drives everything
 * through the static callback, which `handle` splits by command. OPEN calls `open`, which takes
 * parts from the pipeline and holds them until the file's last part or the hold limit. READ copies
 * the held parts out, taking more as needed, or copies an earlier archive's entry. STAT reports
 * the sizes and CRC. `attach` must come before libzip opens the source, or OPEN fails; every
 * failure records its reason and drops what was held.
 */
#include "archive/deflated_entry_source.h"

#include <algorithm>
#include <cstring>

#include "archive/raw_deflate.h"

namespace {

// General-purpose flag bits 1 and 2 of a deflated entry: "maximum compression" (levels 8-9).
constexpr zip_uint16_t deflate_option_mask = 0x0006;
constexpr zip_uint16_t deflate_option_maximum = 0x0002;

}  // namespace

DeflatedEntrySource::DeflatedEntrySource(std::filesystem::path file, std::uint64_t size,
                                         std::size_t hold)
    : file_(std::move(file)), size_(size), hold_(hold) {
    zip_error_init(&error_);
}

DeflatedEntrySource::~DeflatedEntrySource() {
    zip_error_fini(&error_);
}

zip_source_t* DeflatedEntrySource::make_source(zip_t* archive) {
    return zip_source_function(archive, &DeflatedEntrySource::callback, this);
}

void DeflatedEntrySource::attach(DeflatePipeline& pipeline, std::size_t index) {
    pipeline_ = &pipeline;
    index_ = index;
    // Clears what an earlier writing left, so the same source can serve when the archive is
    // written again; `open` resets the rest.
    complete_ = false;
    stored_.reset();
    parts_.clear();
}

// libzip is C: nothing may be thrown through it. A failure here fails this entry, which the
// writer then leaves out with its reason.
zip_int64_t DeflatedEntrySource::callback(void* self, void* data, zip_uint64_t length,
                                          zip_source_cmd_t command) {
    auto* source = static_cast<DeflatedEntrySource*>(self);
    try {
        return source->handle(data, length, command);
    } catch (const std::exception& failure) {
        // An exception that reached libzip could not be unwound through its C frames, so it
        // becomes an ordinary error for this entry.
        return source->fail(ZIP_ER_INTERNAL, std::string("cannot compress: ") + failure.what());
    }
}

zip_int64_t DeflatedEntrySource::fail(int zip_code, const std::string& reason) {
    failure_ = reason;
    zip_error_set(&error_, zip_code, 0);
    // Dropping the held parts frees their memory at once; the entry will not be read further.
    parts_.clear();
    stored_.reset();
    return -1;
}

// The part that follows what has been read.
std::shared_ptr<const DeflatedPart> DeflatedEntrySource::take_part() {
    return pipeline_->take(index_, read_size_);
}

void DeflatedEntrySource::keep(std::shared_ptr<const DeflatedPart> part) {
    // Joins the CRC so far with this part's CRC, using the part's uncompressed length, so the
    // result is the CRC of all bytes read in order.
    crc_ = raw_deflate::crc32_combine(crc_, part->crc, part->size);
    read_size_ += part->size;
    have_last_ = part->last;
    parts_.push_back(std::move(part));
}

// Reads the file's parts up to its end, or up to the hold limit, and reads it again while it
// changes under the reading.
zip_int64_t DeflatedEntrySource::open() {
    // Attempts run from 1 to `reads`; a change found on the last attempt fails the entry, while a
    // `replaced` part is then kept, because `attempt < reads` no longer holds.
    for (int attempt = 1;; ++attempt) {
        parts_.clear();
        stored_.reset();
        have_last_ = false;
        read_size_ = 0;
        crc_ = 0;
        position_ = 0;
        complete_ = false;
        std::size_t held = 0;
        for (;;) {
            auto part = take_part();
            if (part->stored) {
                stored_ = part->stored;
                // For an unchanged file, the size and CRC come from the earlier entry, and no
                // parts are held.
                read_size_ = stored_->size;
                crc_ = stored_->crc;
                return 0;
            }
            // A file replaced under its name is read again for its newest version; the last time,
            // the whole older one read is kept.
            if (part->changed || (part->replaced && attempt < reads)) {
                break;
            }
            if (part->failure) {
                return fail(ZIP_ER_OPEN, *part->failure);
            }
            held += part->data.size();
            keep(std::move(part));
            // With `hold_` at 12 MiB and parts deflating to about 1 MiB, twelve parts are held and
            // the rest are taken during READ, where a change can no longer be retried.
            if (have_last_ || held >= hold_) {
                return 0;
            }
        }
        if (attempt == reads) {
            return fail(ZIP_ER_OPEN,
                        "changed while it was read, " + std::to_string(reads) + " times in a row");
        }
        // `read_size_` was reset to 0, so the next `take_part` asks for offset 0 of the restarted
        // file.
        pipeline_->restart(index_);
    }
}

zip_int64_t DeflatedEntrySource::read_stored(char* out, zip_uint64_t length) {
    const auto count = std::min<zip_uint64_t>(length, stored_->compressed_size - position_);
    if (count > 0 && stored_->archive->read_at(stored_->offset + position_, out, count) != count) {
        // A failed read of the earlier archive marks the entry as worth another writing, just like
        // a change.
        changed_ = true;
        return fail(ZIP_ER_READ,
                    "cannot read the earlier archive " + stored_->archive->path().string());
    }
    position_ += count;
    if (position_ == stored_->compressed_size) {
        complete_ = true;
    }
    return static_cast<zip_int64_t>(count);
}

zip_int64_t DeflatedEntrySource::read(void* data, zip_uint64_t length) {
    auto* out = static_cast<char*>(data);
    if (stored_) {
        return read_stored(out, length);
    }
    zip_uint64_t copied = 0;
    while (copied < length && !complete_) {
        if (parts_.empty()) {
            // No parts are left and the last one has already been copied, so the data is at its
            // end.
            if (have_last_) {
                complete_ = true;
                break;
            }
            // The offset asked for is `read_size_`, which `keep` advanced by each part's bytes, so
            // this part follows the ones already taken.
            auto part = take_part();
            if (part->failure) {
                // libzip has part of this file already: the archive must be written again.
                changed_ = part->changed;
                return fail(ZIP_ER_READ, *part->failure);
            }
            keep(std::move(part));
            continue;
        }
        const auto& part = *parts_.front();
        // `position_` is the offset within the front part's deflated data, reset to 0 whenever
        // that part is used up.
        const auto count = std::min<zip_uint64_t>(length - copied, part.data.size() - position_);
        std::memcpy(out + copied, part.data.data() + position_, count);
        position_ += count;
        copied += count;
        if (position_ == part.data.size()) {
            parts_.pop_front();
            position_ = 0;
        }
    }
    // Fewer bytes than asked for come back only at the end of the data, and 0 once it is complete,
    // which libzip takes as end of file.
    return static_cast<zip_int64_t>(copied);
}

zip_int64_t DeflatedEntrySource::handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
        case ZIP_SOURCE_OPEN:
            // `attach` was never called, so there is no pipeline to take parts from.
            if (pipeline_ == nullptr) {
                zip_error_set(&error_, ZIP_ER_INTERNAL, 0);
                return -1;
            }
            return open();
        case ZIP_SOURCE_READ:
            return read(data, length);
        case ZIP_SOURCE_CLOSE:
            // Only the parts are dropped: `read_size_`, `crc_` and `complete_` stay, so a STAT
            // after reading still reports what was read.
            parts_.clear();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
            if (stat == nullptr) {
                return -1;
            }
            zip_stat_init(stat);
            stat->comp_method = ZIP_CM_DEFLATE;
            stat->valid |= ZIP_STAT_COMP_METHOD | ZIP_STAT_SIZE;
            // Before reading, the size found when the file was added: libzip needs one up front
            // to choose the header format. Once read, what was read and its CRC.
            stat->size = complete_ || stored_ ? read_size_ : size_;
            if (complete_ || stored_) {
                stat->crc = crc_;
                stat->valid |= ZIP_STAT_CRC;
            }
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
            auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &error_);
            if (attributes == nullptr) {
                return -1;
            }
            // Flags the entry as maximum compression, matching the level-9 data, and masks only
            // those two bits.
            attributes->general_purpose_bit_flags = deflate_option_maximum;
            attributes->general_purpose_bit_mask = deflate_option_mask;
            attributes->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
            return sizeof(zip_file_attributes_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error_, data, length);
        case ZIP_SOURCE_FREE:
            parts_.clear();
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Readable, and able to give file attributes, so libzip asks this source for the
            // general-purpose flags.
            return ZIP_SOURCE_SUPPORTS_READABLE |
                   ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_GET_FILE_ATTRIBUTES);
        default:
            zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}
