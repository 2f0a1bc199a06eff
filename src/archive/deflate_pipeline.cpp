#include "archive/deflate_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "archive/compression_pool.h"
#include "archive/raw_deflate.h"
#include "archive/thread_scratch.h"
#include "platform/read_only_file.h"

namespace fs = std::filesystem;

namespace {

// Beyond settle_time, for clocks and file times that tick coarsely.
constexpr std::chrono::milliseconds settle_margin{50};

}  // namespace

// A file opened once for all its parts, and what it was when it was opened.
struct DeflatePipeline::OpenedFile {
    std::unique_ptr<platform::ReadOnlyFile> file;
    std::optional<platform::FileState> start;
    std::string failure;

    explicit OpenedFile(const fs::path& path) {
        file = platform::ReadOnlyFile::open(path, failure);
        if (file) {
            start = file->state();
            if (!start) {
                failure = "cannot read its status";
            }
        }
    }

    bool usable() const { return file && start; }
};

namespace {

// Reads up to `length` bytes at `offset` into `part`'s figures and returns them; one byte more
// is asked for, to learn whether the file ends within the part.
std::string_view read_part(const platform::ReadOnlyFile& file, std::uint64_t offset,
                           std::size_t length, DeflatedPart& part) {
    auto& buffer = thread_scratch<std::vector<char>, struct PartBuffer>();
    if (buffer.size() < length + 1) {
        buffer.resize(length + 1);
    }
    std::string failure;
    const auto count = file.read_at(offset, buffer.data(), length + 1, failure);
    if (!count) {
        part.failure = failure;
        return {};
    }
    part.last = *count <= length;
    return {buffer.data(), std::min(*count, length)};
}

}  // namespace

struct DeflatePipeline::Job {
    std::size_t index = 0;
    std::uint64_t offset = 0;
    std::size_t length = 0;
    std::uint64_t planned = 0;  // the bytes this part is expected to hold
    std::shared_ptr<OpenedFile> opened;
    // A comparison with the earlier entry instead of a part.
    const EarlierArchive::Entry* earlier = nullptr;
    const EarlierArchive* archive = nullptr;
    fs::path path;
    std::atomic<bool> cancelled{false};

    std::mutex mutex;
    std::condition_variable finished;
    std::shared_ptr<const DeflatedPart> result;

    void compress(DeflatedPart& part) const {
        if (!opened->usable()) {
            part.failure = opened->failure;
            return;
        }
        const auto data = read_part(*opened->file, offset, length, part);
        if (!part.failure) {
            part.size = data.size();
            part.crc = raw_deflate::crc32(0, data);
            part.data = raw_deflate::deflate_level9(data);
            if (!part.last) {
                raw_deflate::make_continuable(part.data);
            }
        }
    }

    void run() {
        auto part = std::make_shared<DeflatedPart>();
        if (!cancelled.load()) {
            try {
                if (earlier != nullptr) {
                    part->stored = archive->compare(*earlier, path);
                } else {
                    compress(*part);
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
    : files_(std::move(files)),
      pool_(pool),
      limits_(limits),
      opened_(files_.size()),
      differs_(files_.size(), false) {}

DeflatePipeline::~DeflatePipeline() {
    for (const auto& job : ahead_) {
        job->cancelled.store(true);
    }
}

bool DeflatePipeline::compares(std::size_t index) const {
    return files_[index].earlier != nullptr && !differs_[index];
}

std::shared_ptr<DeflatePipeline::Job> DeflatePipeline::start_comparison(std::size_t index) {
    auto job = std::make_shared<Job>();
    job->index = index;
    job->earlier = files_[index].earlier;
    job->archive = files_[index].archive;
    job->path = files_[index].path;
    pool_.submit([job] { job->run(); });
    return job;
}

std::shared_ptr<DeflatePipeline::Job> DeflatePipeline::start_job(std::size_t index,
                                                                 std::uint64_t offset) {
    if (offset == 0 || !opened_[index]) {
        opened_[index] = std::make_shared<OpenedFile>(files_[index].path);
    }
    auto job = std::make_shared<Job>();
    job->index = index;
    job->opened = opened_[index];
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
// size found on adding reaches them. A file to compare is one task, whose result holds no data.
void DeflatePipeline::fill_ahead() {
    while (plan_index_ < files_.size() &&
           (ahead_.empty() ||
            (ahead_bytes_ < limits_.ahead_bytes && ahead_.size() < limits_.ahead_parts))) {
        if (compares(plan_index_)) {
            ahead_.push_back(start_comparison(plan_index_));
            ++plan_index_;
            plan_offset_ = 0;
            continue;
        }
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

// The files the writer went past are closed.
void DeflatePipeline::let_go_before(std::size_t index) {
    for (; let_go_ < index && let_go_ < opened_.size(); ++let_go_) {
        opened_[let_go_].reset();
    }
}

// Once the last part of a file is read (its earlier parts were all taken and so read before), the
// file must still be the one opened, as long and as old as it was then.
std::shared_ptr<const DeflatedPart> DeflatePipeline::checked(
    std::size_t index, std::shared_ptr<const DeflatedPart> part) const {
    if (!part->last || part->failure || part->stored || !opened_[index]) {
        return part;
    }
    const auto& opened = *opened_[index];
    const auto changed = [] {
        auto result = std::make_shared<DeflatedPart>();
        result->changed = true;
        result->failure = "changed while it was read";
        return result;
    };
    if (opened.file->state() != opened.start || !reads_the_same(opened)) {
        return changed();
    }
    if (platform::file_state(files_[index].path) != opened.start) {
        auto replaced = std::make_shared<DeflatedPart>(*part);
        replaced->replaced = true;
        return replaced;
    }
    // A save that set the file's time and paused halfway before the read began leaves the file
    // still, but half new: a file changed that recently is read again once it has held still
    // for settle_time.
    if (const auto wait = time_to_settle(opened.start->modified_ns)) {
        std::this_thread::sleep_for(*wait);
        return changed();
    }
    return part;
}

std::optional<std::chrono::nanoseconds> DeflatePipeline::time_to_settle(
    std::int64_t modified_ns) const {
    const std::chrono::nanoseconds age(platform::file_clock_now_ns() - modified_ns);
    // A time further ahead than a clock's drift explains is no sign of a save going on.
    if (age >= limits_.settle_time || age <= -limits_.settle_time) {
        return std::nullopt;
    }
    return limits_.settle_time - age + settle_margin;
}

// A save in place that began before the file was opened changes neither its size nor its time
// while it goes on, but the bytes: they are read once more, for their CRC.
bool DeflatePipeline::reads_the_same(const OpenedFile& opened) const {
    constexpr std::size_t chunk = std::size_t{1} << 20;
    auto& buffer = thread_scratch<std::vector<char>, struct RereadBuffer>();
    buffer.resize(chunk);
    std::uint32_t crc = 0;
    std::uint64_t at = 0;
    std::string failure;
    for (;;) {
        const auto count = opened.file->read_at(at, buffer.data(), chunk, failure);
        if (!count) {
            return false;
        }
        crc = raw_deflate::crc32(crc, std::string_view(buffer.data(), *count));
        at += *count;
        if (*count < chunk || at > taken_size_) {
            break;
        }
    }
    return at == taken_size_ && crc == taken_crc_;
}

std::shared_ptr<const DeflatedPart> DeflatePipeline::take(std::size_t index, std::uint64_t offset) {
    let_go_before(index);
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
    } else if (offset == 0 && compares(index)) {
        job = start_comparison(index);
    } else {
        // The plan went past it: a file that grew after later files were planned, that differs
        // from its earlier entry or that is read again.
        job = start_job(index, offset);
    }
    fill_ahead();
    auto part = job->wait();
    if (job->earlier != nullptr && !part->stored) {
        differs_[index] = true;
        return take(index, 0);
    }
    if (offset == 0) {
        taken_crc_ = 0;
        taken_size_ = 0;
    }
    if (!part->failure && !part->stored) {
        taken_crc_ = raw_deflate::crc32_combine(taken_crc_, part->crc, part->size);
        taken_size_ += part->size;
    }
    return checked(index, std::move(part));
}

void DeflatePipeline::restart(std::size_t index) {
    while (!ahead_.empty() && ahead_.front()->index == index) {
        drop_front();
    }
    opened_[index].reset();
    differs_[index] = true;
}
