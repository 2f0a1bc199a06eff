/*
 * Keeps every worker thread together with a done flag that the thread sets after its task.
 * Finished threads can then be joined without blocking whenever a new one starts or the count is
 * asked for, and join_all waits for the rest.
 */
#include "base/workers.h"

#include <exception>
#include <iostream>

Workers::~Workers() {
    join_all();
}

void run_reporting_failure(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        std::cerr << "Worker failed: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Worker failed with an unknown error" << std::endl;
    }
}

void Workers::start(std::function<void()> task) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The flag is held by a shared pointer so the entry can still read it after the lambda has
    // moved into the thread.
    std::thread thread([task = std::move(task), done] {
        run_reporting_failure(task);
        done->store(true);
    });
    std::lock_guard lock(mutex_);
    reap_finished_locked();
    threads_.push_back({std::move(thread), std::move(done)});
}

void Workers::join_all() {
    while (true) {
        std::vector<Entry> batch;
        {
            std::lock_guard lock(mutex_);
            // Joining happens outside the lock because a task that starts another worker needs
            // mutex_; the outer loop then picks up any such threads.
            batch.swap(threads_);
        }
        if (batch.empty()) {
            return;
        }
        for (auto& entry : batch) {
            entry.thread.join();
        }
    }
}

std::size_t Workers::running() {
    std::lock_guard lock(mutex_);
    reap_finished_locked();
    return threads_.size();
}

void Workers::reap_finished_locked() {
    std::erase_if(threads_, [](Entry& entry) {
        if (!entry.done->load()) {
            return false;
        }
        entry.thread.join();
        return true;
    });
}

Workers& workers() {
    static Workers registry;
    return registry;
}
