#include "archive/deflate_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <system_error>

#include "archive/compression_pool.h"
#include "archive/raw_deflate.h"

namespace fs = std::filesystem;

namespace {

std::string system_failure(const std::string& what) {
    return what + ": " + std::generic_category().message(errno);
}

// Reads up to `length` bytes at `offset` into `part`'s figures and returns them; one byte more
// is asked for, to learn whether the file ends within the part.
std::string_view read_part(const fs::path& path, std::uint64_t offset, std::size_t length,
                           DeflatedPart& part) {
    thread_local std::vector<char> buffer;
    if (buffer.size() < length + 1) {
        buffer.resize(length + 1);
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        part.failure = system_failure("cannot open");
        return {};
    }
    if (offset != 0) {
        in.seekg(static_cast<std::streamoff>(offset));
    }
    in.read(buffer.data(), static_cast<std::streamsize>(length + 1));
    if (in.bad()) {
        part.failure = system_failure("cannot read");
        return {};
    }
    const auto count = static_cast<std::size_t>(in.gcount());
    part.last = count <= length;
    return {buffer.data(), std::min(count, length)};
}

}  // namespace

struct DeflatePipeline::Job {
    std::size_t index = 0;
    fs::path path;
    std::uint64_t offset = 0;
    std::size_t length = 0;
    std::uint64_t planned = 0;  // the bytes this part is expected to hold
    std::atomic<bool> cancelled{false};

    std::mutex mutex;
    std::condition_variable finished;
    std::shared_ptr<const DeflatedPart> result;

    void run() {
        auto part = std::make_shared<DeflatedPart>();
        if (!cancelled.load()) {
            try {
                const auto data = read_part(path, offset, length, *part);
                if (!part->failure) {
                    part->size = data.size();
                    part->crc = raw_deflate::crc32(0, data);
                    part->data = raw_deflate::deflate_level9(data);
                    if (!part->last) {
                        raw_deflate::make_continuable(part->data);
                    }
                }
            } catch (const std::exception& failure) {
                *part = DeflatedPart{};
                part->failure = std::string("cannot compress: ") + failure.what();
            }
        }
        {
            std::lock_guard lock(mutex);
            result = std::move(part);
        }
        finished.notify_all();
    }

    std::shared_ptr<const DeflatedPart> wait() {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return result != nullptr; });
        return result;
    }
};

DeflatePipeline::DeflatePipeline(std::vector<File> files, CompressionPool& pool, Limits limits)
    : files_(std::move(files)), pool_(pool), limits_(limits) {}

DeflatePipeline::~DeflatePipeline() {
    for (const auto& job : ahead_) {
        job->cancelled.store(true);
    }
}

std::shared_ptr<DeflatePipeline::Job> DeflatePipeline::start_job(std::size_t index,
                                                                 std::uint64_t offset) {
    auto job = std::make_shared<Job>();
    job->index = index;
    job->path = files_[index].path;
    job->offset = offset;
    job->length = limits_.part_size;
    job->planned = files_[index].size > offset
                       ? std::min<std::uint64_t>(files_[index].size - offset, limits_.part_size)
                       : 0;
    pool_.submit([job] { job->run(); });
    return job;
}

void DeflatePipeline::drop_front() {
    ahead_.front()->cancelled.store(true);
    ahead_bytes_ -= ahead_.front()->planned;
    ahead_.pop_front();
}

// Plans the parts of the files in order: a file's first part always, further ones while its
// size found on adding reaches them.
void DeflatePipeline::fill_ahead() {
    while (plan_index_ < files_.size() &&
           (ahead_.empty() ||
            (ahead_bytes_ < limits_.ahead_bytes && ahead_.size() < limits_.ahead_parts))) {
        auto job = start_job(plan_index_, plan_offset_);
        ahead_bytes_ += job->planned;
        ahead_.push_back(std::move(job));
        plan_offset_ += limits_.part_size;
        if (plan_offset_ >= files_[plan_index_].size) {
            ++plan_index_;
            plan_offset_ = 0;
        }
    }
}

std::shared_ptr<const DeflatedPart> DeflatePipeline::take(std::size_t index, std::uint64_t offset) {
    // Parts of files the writer went past (left out, or ended early), or of this file before
    // `offset`, are not wanted any more.
    while (!ahead_.empty() &&
           (ahead_.front()->index < index ||
            (ahead_.front()->index == index && ahead_.front()->offset < offset))) {
        drop_front();
    }
    const auto is_next = [&] {
        return !ahead_.empty() && ahead_.front()->index == index &&
               ahead_.front()->offset == offset;
    };
    // The plan has not reached this part yet (the first call, or a file that grew): it goes on
    // from here.
    if (!is_next() && (plan_index_ < index || (plan_index_ == index && plan_offset_ <= offset))) {
        plan_index_ = index;
        plan_offset_ = offset;
        fill_ahead();
    }
    std::shared_ptr<Job> job;
    if (is_next()) {
        job = ahead_.front();
        ahead_bytes_ -= job->planned;
        ahead_.pop_front();
    } else {
        // The plan went past it: a file that grew after later files were planned.
        job = start_job(index, offset);
    }
    fill_ahead();
    return job->wait();
}
