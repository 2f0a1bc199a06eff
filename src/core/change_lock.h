#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

namespace platform {
class HeldFile;
}

// Keeps two runs of the program (a window and a scheduled run, or two scheduled runs) from
// changing addons or backups at the same time: taken for an install, update, removal, restore or
// backup. It is the file change.lock in the configuration folder, locked by the operating system,
// which lets go of it when its holder ends, however it ends; while it is held, the file names the
// holder's process and version, for the log of a run that waits.
//
// Inside one process one thread holds it at a time. The thread that holds it may take it again
// (a restore that makes its before-restore backup): that nested hold lets go of nothing, the first
// one lets go of the lock. Any other thread of the process waits for it as another process does.
class ChangeLock {
  public:
    // Waits up to `patience` for the lock; nullptr when another process still holds it (or
    // another thread of this one). Throws std::system_error when the lock file cannot be opened.
    static std::unique_ptr<ChangeLock> acquire(const std::filesystem::path& config_folder,
                                               std::chrono::milliseconds patience);
    ~ChangeLock();  // lets go
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;

  private:
    ChangeLock(std::filesystem::path file, std::unique_ptr<platform::HeldFile> held);

    std::filesystem::path file_;
    std::unique_ptr<platform::HeldFile> held_;  // empty in a nested hold
};

// How long a change waits for the lock before it gives up with change_lock_busy_text.
inline constexpr std::chrono::seconds change_lock_patience{60};

// "Another Quelm Client is changing the addons; nothing was changed."
extern const char* const change_lock_busy_text;
