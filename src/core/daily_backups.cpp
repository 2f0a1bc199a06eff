/*
 * Takes the change lock first and gives up, with a logged reason that it also returns, when the
 * lock file cannot be opened or another run keeps the lock past `patience`. Otherwise it backs up
 * each client in turn on this thread.
 */
#include "core/daily_backups.h"

#include <exception>

#include "base/log.h"
#include "core/change_lock.h"
#include "game/wow_client.h"

std::optional<std::string> run_daily_backups(const std::vector<std::shared_ptr<WoWClient>>& clients,
                                             const std::filesystem::path& config_folder,
                                             std::chrono::milliseconds patience,
                                             std::chrono::system_clock::time_point now) {
    std::unique_ptr<ChangeLock> lock;
    try {
        lock = ChangeLock::acquire(config_folder, patience);
    } catch (const std::exception& failure) {
        qlog::error(std::string("The backups did not run: ") + failure.what());
        return failure.what();
    }
    if (!lock) {
        qlog::warning(std::string("The backups did not run: ") + change_lock_busy_text);
        return change_lock_busy_text;
    }
    // `lock` is let go only when the function returns, after the last flavor's backup.
    for (const auto& client : clients) {
        client->backup_thread(now);
    }
    return std::nullopt;
}
