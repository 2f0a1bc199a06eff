/*
 * Restores the settings folder, or one part of it, from a backup archive in stages, so that a
 * failure leaves the settings unchanged. restore_wtf normalizes the part and refuses while the
 * game runs. It then extracts the chosen entries into a staging folder beside the real settings
 * and archives the current files through keep_before_restore. Finally a FolderSwap sets the old
 * copy aside and moves the new one in. before_restore_cleanup later drops those archives once they
 * expire, along with partial ones from other days.
 */
#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>

#include "archive/archive_error.h"
#include "archive/backup_reader.h"
#include "archive/backup_writer.h"
#include "archive/entry_name.h"
#include "base/log.h"
#include "game/backup_archives.h"
#include "game/folder_swap.h"
#include "game/restore_failure.h"
#include "game/tree_walk.h"
#include "game/wow_client.h"
#include "platform/game_process.h"
#include "platform/path_kind.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::string describe(const fs::path& path) {
    // make_preferred on a copy makes messages show the platform's own separators.
    return platform::path_to_utf8(fs::path(path).make_preferred());
}

std::string shown_part(const std::string& part) {
    // An empty part stands for the whole folder, so messages read "WTF" or, for example,
    // "WTF/Account".
    return part.empty() ? "WTF" : "WTF/" + part;
}

// `part` with "/" between its components, empty and "." components dropped; refused when it
// climbs out or names a drive or a root.
std::string normalized_part(std::string_view part, const std::string& os) {
    std::string normal;
    std::string component;
    const auto flush = [&] {
        // ".." is refused rather than resolved, even where the result would stay inside: "a/../b"
        // throws.
        if (component == "..") {
            throw RestoreFailure("\"" + std::string(part) + "\" does not lie inside WTF");
        }
        if (!component.empty() && component != ".") {
            normal += (normal.empty() ? "" : "/") + component;
        }
        component.clear();
    };
    if (!part.empty() &&
        (part.front() == '/' || part.front() == '\\' || (part.size() > 1 && part[1] == ':'))) {
        throw RestoreFailure("\"" + std::string(part) + "\" must be a path inside WTF");
    }
    for (const char c : part) {
        // Backslash separates components only on Windows; elsewhere it is part of a name. For
        // example, "Account//./Saved" gives "Account/Saved".
        if (c == '/' || (c == '\\' && os == "Windows")) {
            flush();
        } else {
            component += c;
        }
    }
    flush();
    return normal;
}

bool lies_in(const std::string& path, const std::string& part) {
    // The part must end at a "/" boundary: "Account/x" lies in "Account" but not in "Acc".
    return part.empty() || path == part || path.starts_with(part + "/");
}

// Whether `path` lies below `folder`, by their names.
bool lies_below(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    // A path equal to folder gives "." and one outside it gives "..", so both are refused. An
    // empty result is refused as well.
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

// The entries of `backup` that lie in `part`, each with the file it is written to below
// `incoming` (`incoming` itself for a part that is one file); `total` gets their size. Refused
// when one would end up at a path longer than the system takes.
std::vector<std::pair<std::size_t, fs::path>> files_to_write(
    const BackupReader& backup, const std::string& part, const fs::path& place,
    const fs::path& incoming, const std::string& os, std::uint64_t& total) {
    std::vector<std::pair<std::size_t, fs::path>> files;
    for (std::size_t index = 0; index < backup.entries().size(); ++index) {
        const auto& entry = backup.entries()[index];
        if (!lies_in(entry.path, part)) {
            continue;
        }
        // The part's prefix is cut off. With part "Account", the entry "Account/x.lua" leaves
        // "/x.lua", then "x.lua". An entry equal to the part leaves nothing, which is the
        // single-file case.
        const std::string below = entry.path.substr(std::min(entry.path.size(), part.size()));
        const fs::path relative =
            platform::path_from_utf8(below.starts_with("/") ? below.substr(1) : below);
        // The length is checked against place, where the file finally lives, not against the
        // staging path.
        if ((place / relative).native().size() > max_path_length(os)) {
            throw RestoreFailure("The backup's file " + shown_entry_name(entry.path) +
                                 " would have a path longer than this system allows. "
                                 "Nothing was changed.");
        }
        files.emplace_back(index, relative.empty() ? incoming : incoming / relative);
        // total is added to, never reset, so the caller must start it at zero.
        total += entry.size;
    }
    return files;
}

}  // namespace

WoWClient::RestoreOutcome WoWClient::restore_wtf(const fs::path& archive, std::string part,
                                                 std::chrono::system_clock::time_point now) {
    const fs::path flavor_folder = wtf_path.parent_path();
    const std::string folder_name = platform::path_to_utf8(flavor_folder.filename());
    const std::string archive_name = platform::path_to_utf8(archive.filename());
    const auto step = [&](std::string_view name) {
        if (restore_step) {
            restore_step(name);
        }
    };
    // The lock is held for the whole restore, so a backup of this settings folder waits until the
    // restore is done.
    const std::lock_guard settings_held(*settings_in_use_);
    try {
        // Normalized first, so every later check, message and outcome uses the "/"-joined form.
        part = normalized_part(part, os_);
        qlog::info("Restoring " + client_flavor + " " + shown_part(part) + " from " +
                   describe(archive));
        if (platform::game_running(flavor_folder)) {
            throw RestoreFailure("World of Warcraft is running from " + folder_name +
                                 ": close the game, then restore again. Nothing was changed.");
        }
        const auto backup = BackupReader::open(archive, folder_name, os_);
        // A before-restore archive records the part it holds. An empty request takes that part,
        // and a request outside it is refused.
        if (const auto held = before_restore_part(backup->comment())) {
            if (part.empty()) {
                part = *held;
            } else if (!lies_in(part, *held)) {
                throw RestoreFailure(archive_name + " holds only " + shown_part(*held) + ".");
            }
        }

        const fs::path target = part.empty() ? wtf_path : wtf_path / platform::path_from_utf8(part);
        // A link (the whole WTF kept elsewhere, say) stays a link: what it leads to is restored.
        const fs::path real_wtf = settings_folder();
        const fs::path real_target =
            part.empty() ? real_wtf : real_wtf / platform::path_from_utf8(part);
        // A part that is itself a link is restored where it leads, and that place must still lie
        // under base.
        const fs::path place =
            platform::is_link(real_target) ? platform::link_destination(real_target) : real_target;
        // Staged in one place for the flavor, where every start looks for what a kill left.
        const fs::path base = real_wtf.parent_path();
        if (!lies_below(place, base)) {
            throw RestoreFailure(shown_part(part) +
                                 " is a link that leads out of the settings folder: restore the "
                                 "whole WTF, or restore it where it leads. Nothing was changed.");
        }
        // A restore left half done by an earlier run is finished or undone before this one stages
        // in the same place.
        recover_interrupted_swaps(base, FolderSwap::settings, rename_folder);
        // The steps are named to restore_step as they begin (the undo's moves are not).
        bool set_aside = false;
        fs::path incoming;
        // restore_step sees "set aside" at the first move of the current copy and "move in" at the
        // move of the staged copy.
        const MoveFolder move = [&](const fs::path& from, const fs::path& to) {
            if (from == place && !set_aside) {
                set_aside = true;
                step("set aside");
            } else if (from == incoming && to == place) {
                step("move in");
            }
            rename_folder(from, to);
        };
        FolderSwap swap(base, move, "the previous settings");
        // incoming carries place's own file name inside the swap's staging folder.
        incoming = swap.incoming() / place.filename();

        std::uint64_t total = 0;
        const auto files = files_to_write(*backup, part, place, incoming, os_, total);
        // A named part with no entries is refused. An archive with no entries for the whole folder
        // is not refused, and restores an empty folder.
        if (!part.empty() && files.empty()) {
            throw RestoreFailure(shown_part(part) + " is not in the backup " + archive_name + ".");
        }
        std::error_code error;
        // If the space query fails, the check is skipped rather than the restore refused.
        if (const auto space = fs::space(base, error); !error && space.available < total) {
            throw RestoreFailure("The disk is full: the restore needs " + std::to_string(total) +
                                 " bytes beside " + describe(place) + ". Nothing was changed.");
        }

        step("stage");
        // A part that is one file maps its only entry to incoming itself; every other case needs
        // incoming as a folder.
        const bool whole_folder = files.empty() || files.front().second != incoming;
        if (whole_folder) {
            fs::create_directories(incoming);
        }
        for (const auto& [index, file] : files) {
            fs::create_directories(file.parent_path());
        }
        backup->extract(files);

        step("keep");
        // Runs after staging and before any move, so a current file that cannot be kept stops the
        // restore with nothing changed.
        const auto kept = keep_before_restore(target, part, now);

        // The folders the part needs that are missing, the outermost first.
        std::vector<fs::path> missing;
        // Climbs from place's parent until it reaches base or an existing folder, inserting at the
        // front so each make_folder finds its parent. For example, place base/WTF/Account/X with
        // only WTF present gives [WTF/Account].
        for (auto folder = place.parent_path(); folder != base && !platform::exists_as_name(folder);
             folder = folder.parent_path()) {
            missing.insert(missing.begin(), folder);
        }
        for (const auto& folder : missing) {
            swap.make_folder(folder);
        }
        if (platform::exists_as_name(place)) {
            swap.set_aside(place);
        } else {
            // With nothing to set aside, the step is still named, and set_aside stops the move
            // wrapper from naming it a second time.
            set_aside = true;
            step("set aside");
        }
        swap.move(incoming, place);
        try {
            swap.run();
        } catch (const SwapFailure& failure) {
            // A non-empty rescued means the old files could not be put back and remain at that
            // path.
            throw RestoreFailure(
                std::string("Cannot move the restored files in place: ") + failure.what() +
                (failure.rescued.empty() ? ". Nothing was changed."
                                         : ". The previous files are kept in " +
                                               describe(failure.rescued.front()) + "."));
        }
        qlog::info("Restored " + client_flavor + " " + shown_part(part) + " from " +
                   describe(archive) + " (" + std::to_string(files.size()) + " files)" +
                   (kept ? "; the replaced files are kept in " + describe(*kept) : ""));
        return {part, files.size(), kept};
    } catch (const RestoreFailure& failure) {
        qlog::error("Restore of " + client_flavor + " refused or failed: " + failure.what());
        throw;
    } catch (const ArchiveError& failure) {
        // A damaged or hostile backup, or a file of it that cannot be written.
        qlog::error("Restore of " + client_flavor + " refused or failed: " + failure.what());
        // An archive error is turned into RestoreFailure, so callers see a single failure type.
        throw RestoreFailure(std::string(failure.what()) + ". Nothing was changed.");
    } catch (const std::exception& failure) {
        const std::string reason = failure.what();
        qlog::error("Restore of " + client_flavor + " failed: " + reason);
        // Any other failure, one from staging included, is reported the same way.
        throw RestoreFailure("The restore failed: " + reason + ". Nothing was changed.");
    }
}

// Archives the files of `target` (the whole settings folder, a folder or a file below it) under
// the names the daily backup gives them. Nothing is archived when there is no file to keep. A file
// that cannot be read stops the restore: what it replaces would be lost.
std::optional<fs::path> WoWClient::keep_before_restore(const fs::path& target,
                                                       const std::string& part,
                                                       std::chrono::system_clock::time_point now) {
    const fs::path destination = next_before_restore_archive(backup_path, client_flavor, now);
    std::error_code error;
    fs::create_directories(backup_path, error);
    std::string skipped;
    BackupWriter writer(destination, [&](const fs::path& file, const std::string& reason) {
        // Only the first skipped file is reported in the refusal.
        if (skipped.empty()) {
            skipped = describe(file) + ": " + reason;
        }
    });
    // Files unchanged since the latest daily backup are taken from it instead of compressed again.
    if (const auto earlier = latest_daily_backup(backup_path, client_flavor)) {
        // A failed reuse is ignored here; the files are then compressed anew.
        writer.reuse_from(*earlier);
    }
    writer.set_comment(before_restore_comment(part));
    std::size_t added = 0;
    if (platform::leads_to_folder(target)) {
        walk_files(target, [&](const fs::path& file) {
            const auto below = backup_entry_name(file.lexically_relative(target));
            // The program's ".quelm-" staging folders at any depth below target are not kept.
            if (!below.starts_with(".quelm-") && below.find("/.quelm-") == std::string::npos) {
                added += writer.add_file(file, backup_entry_name(file)) ? 1 : 0;
            }
        });
    } else if (platform::exists_as_name(target)) {
        added += writer.add_file(target, backup_entry_name(target)) ? 1 : 0;
    }
    const auto refuse = [&] {
        throw RestoreFailure("Cannot keep the current " + shown_part(part) +
                             " before restoring: " + skipped + ". Nothing was changed.");
    };
    // Checked before commit, so no archive is written when the keep has already failed.
    if (!skipped.empty()) {
        refuse();
    }
    // With no file to keep, nothing is committed and the restore goes on without a before-restore
    // archive.
    if (added == 0) {
        return std::nullopt;
    }
    writer.commit();
    // A file skipped during commit also refuses the restore, after the written archive is deleted.
    if (!skipped.empty()) {
        fs::remove(destination, error);
        refuse();
    }
    return destination;
}

void WoWClient::before_restore_cleanup(std::chrono::system_clock::time_point now) {
    // Today's day is read from today's daily archive name, so it compares in the same terms as
    // before_restore_day.
    const auto today = backup_day(backup_archive_name(client_flavor, now), client_flavor);
    std::error_code error;
    std::vector<fs::path> expired;
    for (fs::directory_iterator it(backup_path, error), end; !error && it != end;
         it.increment(error)) {
        const auto name = platform::path_to_utf8(it->path().filename());
        const auto day = before_restore_day(name, client_flavor);
        const auto partial_day = before_restore_day(name, client_flavor, true);
        // Complete before-restore archives go once expired. Partial ones go only when they come
        // from a day other than today.
        if ((day && before_restore_expired(*day, now)) || (partial_day && partial_day != today)) {
            expired.push_back(it->path());
        }
    }
    for (const auto& file : expired) {
        if (!fs::remove(file, error)) {
            qlog::warning("Cannot delete the old backup " + describe(file) + ": " +
                          error.message());
        }
    }
}
