#include "archive/compression_pool.h"

#include <algorithm>
#include <system_error>

#include "platform/thread_priority.h"

CompressionPool& CompressionPool::shared() {
    // Never destroyed: when the process exits while a backup runs (Qt calls exit() when the X
    // server goes away), the exit waits for the workers, which is after the statics made later
    // than the worker registry are gone; a backup still hands its parts to this pool then.
    static auto* const pool =
        new CompressionPool(std::max(1u, std::thread::hardware_concurrency()));
    return *pool;
}

void CompressionPool::lower_shared_priority(bool lower) {
    auto& pool = shared();
    std::lock_guard lock(pool.mutex_);
    pool.lower_priority_ = lower;
}

CompressionPool::CompressionPool(std::size_t threads, bool lower_priority)
    : size_(std::max<std::size_t>(1, threads)), lower_priority_(lower_priority) {}

CompressionPool::~CompressionPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void CompressionPool::submit(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    if (idle_ < tasks_.size() + 1 && threads_.size() < size_) {
        try {
            threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            // The system refused a thread (too many processes): the threads there are do the work,
            // and without any the caller does it, so that no task waits for ever.
            if (threads_.empty()) {
                lock.unlock();
                task();
                return;
            }
        }
    }
    tasks_.push_back(std::move(task));
    lock.unlock();
    wake_.notify_one();
}

void CompressionPool::run() {
    std::unique_lock lock(mutex_);
    if (lower_priority_) {
        platform::lower_current_thread_priority();
    }
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (tasks_.empty()) {
            return;
        }
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}
