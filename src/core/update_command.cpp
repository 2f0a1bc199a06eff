#include "core/update_command.h"

#include <ostream>
#include <string>

#include "base/log.h"
#include "core/addon_session.h"
#include "core/addon_update.h"
#include "core/change_lock.h"
#include "core/daily_backups.h"
#include "core/quelm_client.h"
#include "core/settings_guard.h"
#include "platform/game_process.h"
#include "platform/platform.h"

namespace {

// Prints one line where the run was asked to, and logs it.
class Report {
  public:
    Report(bool quiet, std::ostream& out, std::ostream& err)
        : quiet_(quiet), out_(out), err_(err) {}

    void said(const std::string& line) {
        qlog::info(line);
        if (!quiet_) {
            out_ << line << '\n' << std::flush;
        }
    }
    void failed(const std::string& line) {
        qlog::error(line);
        err_ << line << '\n' << std::flush;
        failures_ = true;
    }
    void skipped(const std::string& line) {
        qlog::warning(line);
        if (!quiet_) {
            out_ << line << '\n' << std::flush;
        }
        skips_ = true;
    }
    bool failures() const { return failures_; }
    bool skips() const { return skips_; }

  private:
    bool quiet_;
    std::ostream& out_;
    std::ostream& err_;
    bool failures_ = false;
    bool skips_ = false;
};

std::string version_text(const std::optional<Version>& version) {
    return version ? version->to_string() : std::string("none");
}

void report_flavor(Report& report, const std::string& name, const FlavorChange& change) {
    switch (change.result) {
        case FlavorChange::Result::changed:
            report.said(change.shown + ": " + name + " " + version_text(change.before) + " -> " +
                        version_text(change.after));
            break;
        case FlavorChange::Result::failed:
            report.failed(change.shown + ": " + name + " could not be updated: " + change.failure +
                          (change.previous.empty() ? "" : " " + change.previous));
            break;
        case FlavorChange::Result::game_running:
            report.skipped(change.shown + ": " + name +
                           " was not updated: World of Warcraft is running from it.");
            break;
    }
}

// Reports what updating `overview`'s addon where it is older did beyond its flavors' lines;
// false when there was nothing to do.
bool update_and_report(AddonSession& session, const AddonOverview& overview, Report& report) {
    const auto update = update_addon(session, overview);
    if (!update) {
        return false;
    }
    const std::string& name = update->name;
    if (update->download_failure) {
        report.failed(name + ": the package could not be downloaded: " + *update->download_failure);
    }
    if (update->changes.refused) {
        report.failed(name + ": " + *update->changes.refused);
    }
    if (update->changes.missing) {
        report.failed(name + ": the package cannot be installed: it lacks " +
                      *update->changes.missing + ". Nothing was changed.");
    }
    return true;
}

}  // namespace

int run_update(QuelmClient& core, const UpdateRunOptions& options, std::ostream& out,
               std::ostream& err) {
    Report report(options.quiet, out, err);
    std::string current_name;
    AddonSession::Options session_options;
    session_options.game_running =
        options.game_running ? options.game_running : [](const std::filesystem::path& folder) {
            return platform::game_running(folder);
        };
    session_options.on_flavor_changed = [&](const FlavorChange& change) {
        report_flavor(report, current_name, change);
    };
    AddonSession session(core, std::move(session_options));
    if (!session.has_clients()) {
        report.failed("No usable WoW client was found in " +
                      platform::path_to_utf8(core.wow_path.value_or("")) + ".");
        return update_status::failed;
    }
    // One hold of the change lock for the whole run: no window or other run changes the addons
    // or the backups between the backups, the evaluation and the installs.
    std::unique_ptr<ChangeLock> lock;
    try {
        lock = core.take_change_lock();
    } catch (const std::exception& failure) {
        report.failed(std::string("The change lock cannot be taken: ") + failure.what());
        return update_status::failed;
    }
    if (!lock) {
        report.failed(change_lock_busy_text);
        return update_status::failed;
    }
    // Another run may have changed the flavors while this one waited: read them again.
    session.read_clients();
    // The day's backups, as a start of the window makes them, all written before anything
    // changes (on this thread, which holds the lock).
    run_daily_backups(core.wow_clients, core.config_dir, core.lock_patience, options.now);
    // Damaged settings are named, never restored: the player chooses (--check-settings lists
    // them again).
    for (const auto& finding :
         check_settings(core.wow_clients, core.backup_dir, options.game_running)) {
        if (!options.quiet) {
            out << "Settings look damaged: " << finding_line(finding) << '\n';
        }
    }

    if (const auto failure = session.fetch_catalogue()) {
        report.failed("The Quelm API failed to respond: " + *failure);
        return update_status::failed;
    }
    bool changed = false;
    for (const auto& overview : std::vector<AddonOverview>(session.evaluate())) {
        current_name = overview.name;
        changed = update_and_report(session, overview, report) || changed;
    }
    if (report.failures()) {
        report.said("Not every addon could be updated.");
        return update_status::failed;
    }
    if (report.skips()) {
        report.said("Some flavors were left as they were while the game runs; run again later.");
        return update_status::game_running;
    }
    report.said(changed ? "Every addon is up to date now." : "Every addon is up to date.");
    return update_status::current;
}
