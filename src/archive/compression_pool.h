#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The threads that compress backup data, one per core, shared by every archive being written so
// that four backups at once still use only as many threads (and their buffers) as there are
// cores. They run below the window's priority. Tasks run in the order they were submitted.
class CompressionPool {
  public:
    // The pool of the process; its threads start with the first task.
    static CompressionPool& shared();
    // Whether the shared pool's threads lower their priority (the default). Only threads started
    // afterwards follow a change; the benchmarks compare both.
    static void lower_shared_priority(bool lower);

    explicit CompressionPool(std::size_t threads, bool lower_priority = true);
    // Runs the tasks still queued, then joins the threads.
    ~CompressionPool();
    CompressionPool(const CompressionPool&) = delete;
    CompressionPool& operator=(const CompressionPool&) = delete;

    // `task` must not throw.
    void submit(std::function<void()> task);

  private:
    void run();

    std::size_t size_;
    bool lower_priority_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};
