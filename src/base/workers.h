#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Every worker thread of the program is started here, so that the entry can join them all
// after the event loop returns: no thread is ever detached or abandoned.
class Workers {
  public:
    Workers() = default;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers();

    // Runs `task` on a new thread. An exception that escapes `task` is written to standard
    // error; callers that must report failures catch them inside the task.
    void start(std::function<void()> task);
    // Waits for every thread started so far, including threads started while waiting.
    void join_all();
    // Number of threads started and not yet joined.
    std::size_t running();

  private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reap_finished_locked();

    std::mutex mutex_;
    std::vector<Entry> threads_;
};

// Runs `task`; an exception that escapes it is written to standard error, as a worker's is.
void run_reporting_failure(const std::function<void()>& task);

// The registry of the process.
Workers& workers();
