#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

// A report from a worker thread to the window: a category ("message", "apicheck", "download")
// and a text or flag payload.
struct QueueMessage {
    std::string category;
    std::variant<std::string, bool> payload;

    // The payload as the log shows it: flags as "True"/"False", texts as they are.
    std::string payload_text() const;
};

// Unbounded FIFO: any thread posts, only the GUI thread takes, never waiting.
class AppQueue {
  public:
    void post(QueueMessage message);
    std::optional<QueueMessage> try_take();
    bool empty() const;

  private:
    mutable std::mutex mutex_;
    std::deque<QueueMessage> messages_;
};

// The one queue of the process, created when the program loads.
AppQueue& app_queue();
