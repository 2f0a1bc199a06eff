#include "archive/deflated_entry_source.h"

#include <algorithm>
#include <cstring>

#include "archive/raw_deflate.h"

namespace {

// General-purpose flag bits 1 and 2 of a deflated entry: "maximum compression" (levels 8-9).
constexpr zip_uint16_t deflate_option_mask = 0x0006;
constexpr zip_uint16_t deflate_option_maximum = 0x0002;

}  // namespace

DeflatedEntrySource::DeflatedEntrySource(std::filesystem::path file, std::uint64_t size)
    : file_(std::move(file)), size_(size) {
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
    complete_ = false;
}

// libzip is C: nothing may be thrown through it. A failure here fails this entry, which the
// writer then leaves out with its reason.
zip_int64_t DeflatedEntrySource::callback(void* self, void* data, zip_uint64_t length,
                                          zip_source_cmd_t command) {
    auto* source = static_cast<DeflatedEntrySource*>(self);
    try {
        return source->handle(data, length, command);
    } catch (const std::exception& failure) {
        return source->fail(ZIP_ER_INTERNAL, std::string("cannot compress: ") + failure.what());
    }
}

zip_int64_t DeflatedEntrySource::fail(int zip_code, const std::string& reason) {
    failure_ = reason;
    zip_error_set(&error_, zip_code, 0);
    part_.reset();
    return -1;
}

// Takes the part that follows what has been read; false when the file could not be read.
bool DeflatedEntrySource::take_part(int zip_code) {
    part_ = pipeline_->take(index_, read_size_);
    position_ = 0;
    if (part_->failure) {
        fail(zip_code, *part_->failure);
        return false;
    }
    crc_ = raw_deflate::crc32_combine(crc_, part_->crc, part_->size);
    read_size_ += part_->size;
    return true;
}

zip_int64_t DeflatedEntrySource::read(void* data, zip_uint64_t length) {
    auto* out = static_cast<char*>(data);
    zip_uint64_t copied = 0;
    while (copied < length && part_) {
        if (position_ == part_->data.size()) {
            if (part_->last) {
                part_.reset();
                complete_ = true;
                break;
            }
            if (!take_part(ZIP_ER_READ)) {
                return -1;
            }
            continue;
        }
        const auto count = std::min<zip_uint64_t>(length - copied, part_->data.size() - position_);
        std::memcpy(out + copied, part_->data.data() + position_, count);
        position_ += count;
        copied += count;
    }
    return static_cast<zip_int64_t>(copied);
}

zip_int64_t DeflatedEntrySource::handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
        case ZIP_SOURCE_OPEN:
            if (pipeline_ == nullptr) {
                zip_error_set(&error_, ZIP_ER_INTERNAL, 0);
                return -1;
            }
            read_size_ = 0;
            crc_ = 0;
            complete_ = false;
            return take_part(ZIP_ER_OPEN) ? 0 : -1;
        case ZIP_SOURCE_READ:
            return read(data, length);
        case ZIP_SOURCE_CLOSE:
            part_.reset();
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
            stat->size = complete_ ? read_size_ : size_;
            if (complete_) {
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
            attributes->general_purpose_bit_flags = deflate_option_maximum;
            attributes->general_purpose_bit_mask = deflate_option_mask;
            attributes->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
            return sizeof(zip_file_attributes_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error_, data, length);
        case ZIP_SOURCE_FREE:
            part_.reset();
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE |
                   ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_GET_FILE_ATTRIBUTES);
        default:
            zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}
