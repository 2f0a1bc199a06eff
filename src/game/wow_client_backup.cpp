/*
 * Writes the daily archive of a flavor's settings folder and prunes old archives, either by count
 * or by the keep_older_backups rotation. backup_thread runs three steps in order: backup_wtf, the
 * settings check that names archives to spare, then retention and the before-restore cleanup. Each
 * step is wrapped so that a failure is logged and the next step still runs. backup_wtf holds
 * settings_in_use_, so it never archives a folder while a restore is replacing it.
 */
#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "archive/backup_writer.h"
#include "base/app_queue.h"
#include "base/log.h"
#include "game/backup_archives.h"
#include "game/settings_check.h"
#include "game/tree_walk.h"
#include "game/wow_client.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Files whose names start with a dot are left out of the archive.
bool is_dot_name(const fs::path& file) {
    const auto name = file.filename().native();
    return !name.empty() && name.front() == '.';
}

void remove_partial_backups(const fs::path& folder, const std::string& flavor) {
    std::error_code error;
    std::vector<fs::path> partial;
    // Partial archives are collected while listing and removed only after the listing ends.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (is_partial_backup(platform::path_to_utf8(it->path().filename()), flavor)) {
            partial.push_back(it->path());
        }
    }
    for (const auto& file : partial) {
        fs::remove(file, error);
    }
}

// A worker reports its failures in the log only: nothing escapes it.
void run_logged(const std::string& what, const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& failure) {
        qlog::error(what + ": " + qlog::describe(failure));
    } catch (...) {
        qlog::error(what + ": unknown failure");
    }
}

}  // namespace

bool WoWClient::backup_wtf(std::chrono::system_clock::time_point now) {
    const fs::path archive =
        backup_path / platform::path_from_utf8(backup_archive_name(client_flavor, now));
    const std::lock_guard settings_held(*settings_in_use_);
    std::error_code error;
    // If the archive for this date already exists, the day's backup is done. Returning false keeps
    // backup_thread from posting the success message.
    if (fs::is_regular_file(archive, error)) {
        return false;
    }
    app_queue().post({"message", std::string("Backup in progress...")});
    fs::create_directories(backup_path, error);
    // Leftovers of an earlier write that was cut short are removed before the new archive starts.
    remove_partial_backups(backup_path, client_flavor);

    BackupWriter writer(archive, [](const fs::path& file, const std::string& reason) {
        qlog::warning("Backup skipped " + platform::path_to_utf8(file) + ": " + reason);
    });
    // Files unchanged since the last archive are taken from it instead of compressed again.
    if (const auto earlier = latest_daily_backup(backup_path, client_flavor, archive)) {
        if (const auto failure = writer.reuse_from(*earlier)) {
            qlog::warning("Backup of " + client_flavor + " compresses every file: cannot read " +
                          platform::path_to_utf8(*earlier) + ": " + *failure);
        }
    }
    // The program's own folders (a restore's staging folder left by a crash) are no settings.
    walk_files(
        wtf_path,
        [&](const fs::path& file) {
            if (!is_dot_name(file)) {
                writer.add_file(file, backup_entry_name(file));
            }
        },
        [](const fs::path& folder) {
            // Returning false skips the folder and everything below it, so no ".quelm-" folder is
            // archived at any depth.
            return !platform::path_to_utf8(folder.filename()).starts_with(".quelm-");
        });
    writer.commit();
    return true;
}

namespace {

bool named_in(const fs::path& archive, const std::vector<std::string>& keep) {
    return std::find(keep.begin(), keep.end(), platform::path_to_utf8(archive.filename())) !=
           keep.end();
}

void log_kept_for_settings(const fs::path& archive) {
    qlog::info("Keeping the backup " + platform::path_to_utf8(archive.filename()) +
               " past its days: it holds the sound copy of damaged settings");
}

void remove_backup(const fs::path& path) {
    std::error_code error;
    if (!fs::remove(path, error)) {
        qlog::warning("Cannot delete the old backup " + platform::path_to_utf8(path) + ": " +
                      error.message());
    }
}

}  // namespace

void WoWClient::backup_rotation(std::chrono::system_clock::time_point now,
                                const std::vector<std::string>& keep) {
    std::vector<fs::path> archives;
    std::vector<int> days;
    std::error_code error;
    for (fs::directory_iterator it(backup_path, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code type_error;
        // Names that backup_day does not recognize for this flavor are ignored. archives and days
        // grow together, so they stay aligned index by index.
        const auto day = backup_day(platform::path_to_utf8(it->path().filename()), client_flavor);
        if (day && it->is_regular_file(type_error)) {
            archives.push_back(it->path());
            days.push_back(*day);
        }
    }
    // keeping is read with the same index as archives, so keeping[at] decides archives[at].
    const auto keeping = backup_keeping(days, now, true);
    for (std::size_t at = 0; at < archives.size(); ++at) {
        if (keeping[at]) {
            continue;
        }
        if (named_in(archives[at], keep)) {
            log_kept_for_settings(archives[at]);
        } else {
            remove_backup(archives[at]);
        }
    }
}

void WoWClient::backup_cleanup(const std::vector<std::string>& keep) {
    std::vector<BackupArchive> archives;
    std::error_code error;
    for (fs::directory_iterator it(backup_path, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code type_error;
        if (!is_own_backup(platform::path_to_utf8(it->path().filename()), client_flavor) ||
            !it->is_regular_file(type_error)) {
            continue;
        }
        // An archive whose creation time cannot be read is left out, so it can never be picked for
        // removal.
        if (const auto created = platform::creation_time(it->path())) {
            archives.push_back({it->path(), *created});
        }
    }
    // An archive that holds a sound copy stays beside the seven others.
    std::vector<BackupArchive> others;
    for (const auto& archive : archives) {
        if (!named_in(archive.path, keep)) {
            others.push_back(archive);
        }
    }
    // Running expired_backup over all archives only decides whether to log: it reports when a
    // spared archive would otherwise have gone.
    if (const auto expired = expired_backup(archives);
        expired && named_in(archives[*expired].path, keep)) {
        log_kept_for_settings(archives[*expired].path);
    }
    // The pick is made among the unspared archives only, so a spared archive neither goes nor
    // counts toward the seven. For example, with nine archives whose earliest is spared, the other
    // eight lose their earliest.
    if (const auto expired = expired_backup(others)) {
        remove_backup(others[*expired].path);
    }
}

void WoWClient::backup_thread(std::chrono::system_clock::time_point now) {
    bool written = false;
    // written stays false when backup_wtf throws or finds the day's archive already present, so
    // success is announced only for a new archive.
    run_logged("Backup of " + client_flavor + " failed", [&] { written = backup_wtf(now); });
    // The check also runs while the game does: it only keeps archives here, and shows nothing.
    std::vector<std::string> keep;
    run_logged("Settings check of " + client_flavor + " failed",
               [&] { keep = sound_backup_names(check_flavor_settings(*this, backup_path)); });
    // The retention step never takes a flavor below seven archives, so it runs even when the
    // new archive failed.
    run_logged("Cleanup of the " + client_flavor + " backups failed", [&] {
        if (keep_older_backups) {
            backup_rotation(now, keep);
        } else {
            backup_cleanup(keep);
        }
        // Before-restore archives are pruned on every run, whichever retention rule applies.
        before_restore_cleanup(now);
    });
    if (written) {
        app_queue().post({"message", std::string("The backup finished successfully!")});
    }
}
