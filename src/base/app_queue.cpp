#include "base/app_queue.h"

std::string QueueMessage::payload_text() const {
    if (const auto* flag = std::get_if<bool>(&payload)) {
        return *flag ? "True" : "False";
    }
    return std::get<std::string>(payload);
}

void AppQueue::post(QueueMessage message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
}

std::optional<QueueMessage> AppQueue::try_take() {
    std::lock_guard lock(mutex_);
    if (messages_.empty()) {
        return std::nullopt;
    }
    auto message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

bool AppQueue::empty() const {
    std::lock_guard lock(mutex_);
    return messages_.empty();
}

AppQueue& app_queue() {
    // Never destroyed, as the workers' other shared objects: a worker still posts to it while
    // an exit() waits for the workers.
    static auto* const queue = new AppQueue;
    return *queue;
}
