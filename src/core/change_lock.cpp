#include "core/change_lock.h"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "base/file_io.h"
#include "base/log.h"
#include "base/program_version.h"
#include "platform/held_file.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

const char* const change_lock_busy_text =
    "Another Quelm Client is changing the addons; nothing was changed.";

namespace {

// The thread of this process that holds each lock file.
struct Holders {
    std::mutex mutex;
    std::map<fs::path, std::thread::id> by_file;
};

Holders& holders() {
    static Holders instance;
    return instance;
}

// What a note says of its holder: its first line, or "another process" while it is still empty
// (between the holder's lock and its note) or unreadable.
std::string holder_in(std::string note) {
    note = note.substr(0, std::min(note.find('\n'), std::size_t{200}));
    return note.empty() ? "another process" : note;
}

std::string holder_note(const fs::path& file) {
    try {
        return holder_in(file_io::read(file));
    } catch (const std::exception&) {
        return holder_in({});
    }
}

std::string shown(std::chrono::milliseconds span) {
    return span.count() % 1000 == 0 ? std::to_string(span.count() / 1000) + " s"
                                    : std::to_string(span.count()) + " ms";
}

}  // namespace

ChangeLock::ChangeLock(fs::path file, std::unique_ptr<platform::HeldFile> held)
    : file_(std::move(file)), held_(std::move(held)) {}

std::unique_ptr<ChangeLock> ChangeLock::acquire(const fs::path& config_folder,
                                                std::chrono::milliseconds patience) {
    const fs::path file = (fs::absolute(config_folder) / "change.lock").lexically_normal();
    auto& all = holders();
    {
        const std::lock_guard guard(all.mutex);
        if (const auto found = all.by_file.find(file);
            found != all.by_file.end() && found->second == std::this_thread::get_id()) {
            return std::unique_ptr<ChangeLock>(new ChangeLock(file, nullptr));
        }
    }
    std::error_code ignored;
    fs::create_directories(config_folder, ignored);
    // The system's lock cannot be waited for with a time limit on every system: it is tried
    // again every tenth of a second.
    constexpr std::chrono::milliseconds poll{100};
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (bool told = false;; told = true) {
        if (auto held = platform::HeldFile::try_hold(file)) {
            // A holder that lets go empties the file: a note left there is a holder's that ended
            // without doing so, killed or crashed.
            if (auto left = file_io::read(file); !left.empty()) {
                qlog::warning("Took over the change lock from " + holder_in(std::move(left)) +
                              ", which ended without letting go of it");
            }
            held->write("process " + std::to_string(platform::process_id()) + ", Quelm Client " +
                        std::string(program_version) + "\n");
            const std::lock_guard guard(all.mutex);
            all.by_file[file] = std::this_thread::get_id();
            return std::unique_ptr<ChangeLock>(new ChangeLock(file, std::move(held)));
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            qlog::warning("The change lock is still held by " + holder_note(file) +
                          ": gave up after " + shown(patience));
            return nullptr;
        }
        if (!told) {
            qlog::info("Waiting up to " + shown(patience) + " for the change lock, held by " +
                       holder_note(file));
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(poll, deadline - now));
    }
}

ChangeLock::~ChangeLock() {
    if (!held_) {
        return;
    }
    try {
        held_->write("");
    } catch (const std::exception& failure) {
        qlog::warning(std::string("Cannot empty the change lock: ") + failure.what());
    }
    {
        const std::lock_guard guard(holders().mutex);
        holders().by_file.erase(file_);
    }
    held_.reset();
}
