/*
 * Holds the start-up update check and the confirmation step that follows the replacement. run
 * recovers first, then asks the service for a version, compares it with the running one, asks the
 * user, downloads and verifies the package, and hands it to replace_on_windows, replace_on_macos
 * or replace_on_linux with a self-check attached. On Windows and Linux, start_new_version starts
 * the replaced executable with a report file named in the environment and polls until
 * report_window_shown, run by the new version, creates that file. mover supplies one move function
 * to the replacement, the recovery and the rollback.
 */
#include "update/self_update.h"

#include "base/desktop.h"
#include "base/dialogs.h"
#include "base/log.h"
#include "base/program_version.h"
#include "base/version.h"
#include "core/http_client.h"
#include "core/quelm_client.h"
#include "journal/staging_folder.h"
#include "platform/path_kind.h"
#include "platform/platform.h"
#include "update/held_file_retry.h"
#include "update/package_check.h"
#include "update/replacement.h"
#include "update/self_check.h"
#include "update/update_recovery.h"
#include "update/update_rollback.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

// The service answered, but not with the file asked for.
class PackageDownloadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace {

// The bundle folder below client_path that relaunch asks the system to open on macOS.
constexpr const char* bundle_name = "Quelm Client.app";

// Casting to unsigned char keeps std::tolower defined for bytes above 127; "Windows" becomes
// "windows".
std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A folder that cannot be removed now is finished with at the next start.
void remove_staging(const fs::path& staging) {
    // Only logged, so a leftover folder never changes the outcome of an update that already
    // succeeded.
    try {
        StagingFolder::remove(staging);
    } catch (const std::exception& failure) {
        qlog::warning("Could not remove the update's folder " + platform::path_to_utf8(staging) +
                      ": " + failure.what());
    }
}

// Every status but 200 is refused, 204 and 206 included; run treats the exception as a failed
// download.
std::string body_of(const HttpResponse& response, const std::string& url) {
    if (response.status != 200) {
        throw PackageDownloadError("GET " + url + " answered with status " +
                                   std::to_string(response.status));
    }
    return response.body;
}

}  // namespace

// can_write and move stay empty, so may_write and mover use the platform's own functions.
UpdateOptions UpdateOptions::production() {
    UpdateOptions options;
#if defined(QUELM_PACKAGED)
    options.packaged = true;
#endif
    options.executable = platform::executable_path();
    options.public_key = QUELM_UPDATE_PUBLIC_KEY;
    return options;
}

SelfUpdate::SelfUpdate(QuelmClient& core, Dialogs& dialogs, Desktop& desktop, UpdateOptions options)
    : core_(core), dialogs_(dialogs), desktop_(desktop), options_(std::move(options)) {}

void SelfUpdate::recover_interrupted() const {
    if (options_.packaged) {
        recover_interrupted_updates(client_path(), options_.executable, mover());
    }
}

// Every step before the download returns carry_on. Only a failed download or failed signature
// check gives failed. A failed installation leaves the previous program in place and also carries
// on.
UpdateOutcome SelfUpdate::run() {
    if (!options_.packaged) {
        return UpdateOutcome::carry_on;
    }
    const fs::path target = client_path();
    // Also when updates are off: a program left half replaced is set right at every start.
    recover_interrupted();
    // Checked after the recovery, so turning updates off never leaves a half-finished replacement
    // behind.
    if (core_.disable_self_update()) {
        return UpdateOutcome::carry_on;
    }
    // Checked before the service or the user is asked, so no one is offered an update that cannot
    // be written.
    if (!may_write(target)) {
        qlog::warning("Automatic client update failed due to a lack of permissions.");
        return UpdateOutcome::carry_on;
    }
    // A program started to see whether it starts leaves the leftover to the one that waits.
    if (core_.os != "Darwin" && !platform::env(update_report_variable)) {
        // The new version that start_new_version starts has the report variable set, and its
        // previous version is still running from the leftover path. restore_previous_version needs
        // that file to put it back.
        delete_leftover();
    }

    const auto announced = announced_version();
    if (!announced) {
        return UpdateOutcome::carry_on;
    }
    // Compared as parsed versions, so an announcement equal to or older than this build is never
    // offered.
    if (announced->version <= Version::from_string(program_version)) {
        qlog::info("Client version check successful.");
        return UpdateOutcome::carry_on;
    }
    qlog::info("Found new client version: " + announced->text);
    if (!dialogs_.ask_yes_no(
            "A new version of Quelm Client was released.\nDo you want to proceed with the "
            "update?")) {
        return UpdateOutcome::carry_on;
    }
    qlog::info("Automatic client update started.");

    std::string package;
    try {
        package = download_package(announced->version);
    } catch (const std::exception& failure) {
        qlog::error_with_details(
            "Automatic client update failed due unsuccessful package download.",
            qlog::describe(failure));
        dialogs_.show_error("Failed to download the update package.");
        return UpdateOutcome::failed;
    }

    // The old program is back in place after a failure here, so start-up can go on with it.
    fs::path staging;
    try {
        // The staging folder comes back to this function and is kept, because start_new_version
        // may still roll back from it.
        staging = replace(package, announced->version, target);
    } catch (const SelfCheckError& failure) {
        const std::string text = "The new version could not start; the previous version was kept.";
        qlog::error_with_details(text, qlog::describe(failure));
        dialogs_.show_error(text);
        return UpdateOutcome::carry_on;
    } catch (const std::exception& failure) {
        qlog::error_with_details("Automatic client update failed while installing the package.",
                                 qlog::describe(failure));
        dialogs_.show_error("Failed to install the update package.");
        return UpdateOutcome::carry_on;
    }

    // Only Windows and Linux wait for the new version to confirm it started. macOS has nothing to
    // roll back to, so the staging folder goes at once.
    if (core_.os != "Darwin") {
        return start_new_version(staging);
    }
    remove_staging(staging);
    // The new bundle is already in place here, so carrying on runs the previous process until the
    // user starts again.
    if (!relaunch(target)) {
        qlog::error("Automatic client update could not start the new version.");
        dialogs_.show_error("The update was installed, but the new version could not be started.");
        return UpdateOutcome::carry_on;
    }
    return UpdateOutcome::updated;
}

fs::path SelfUpdate::client_path() const {
    if (core_.os == "Darwin") {
        // <client_path>/Quelm Client.app/Contents/MacOS/<executable>
        return options_.executable.parent_path().parent_path().parent_path().parent_path();
    }
    // On other systems the program folder is the one that holds the executable.
    return options_.executable.parent_path();
}

bool SelfUpdate::may_write(const fs::path& folder) const {
    return options_.can_write ? options_.can_write(folder) : platform::can_write(folder);
}

void SelfUpdate::delete_leftover() const {
    const fs::path leftover = leftover_path(options_.executable);
    std::error_code error;
    // symlink_status counts a dangling link as present and removes the link, not its target. When
    // the status cannot be read, the type is none and the function returns without a word.
    if (!fs::exists(fs::symlink_status(leftover, error)) || fs::remove(leftover, error)) {
        return;
    }
    // A leftover still in use (Windows) is refused for lack of permission; the next start
    // tries again, silently.
    if (error && error != std::errc::permission_denied &&
        error != std::errc::operation_not_permitted) {
        qlog::warning("Could not delete the previous client version " +
                      platform::path_to_utf8(leftover) + ": " + error.message());
    }
}

// A status other than 200, an answer that is not an object, a missing or non-string "version" such
// as {"version": 3}, unparsable text, an HttpError and a JSON error all reach the one warning
// below. Other exceptions pass to the caller.
std::optional<SelfUpdate::Announcement> SelfUpdate::announced_version() const {
    try {
        const auto response = core_.http.get_api(core_.api_base_url + "/v1/client/version");
        if (response.status == 200) {
            const auto answer = nlohmann::json::parse(response.body);
            if (answer.is_object() && answer.contains("version") && answer["version"].is_string()) {
                auto text = answer["version"].get<std::string>();
                if (auto version = Version::parse(text)) {
                    return Announcement{std::move(text), std::move(*version)};
                }
            }
        }
    } catch (const HttpError&) {
    } catch (const nlohmann::json::exception&) {
    }
    qlog::warning("Automatic client update failed due to API issue.");
    return std::nullopt;
}

std::string SelfUpdate::download_package(const Version& version) const {
    // For os "Linux" the package comes from <api>/v1/client/linux and its signature from
    // <api>/v1/client/linux.minisig. Both must answer 200 before check_package runs.
    const std::string os = lower_case(core_.os);
    const std::string url = core_.api_base_url + "/v1/client/" + os;
    std::string package = body_of(core_.http.get_package(url), url);
    const std::string signature = body_of(core_.http.get_api(url + ".minisig"), url + ".minisig");
    // Compared, asked about and checked as one form: "v1.2" and "1.02" are the release 1.2,
    // signed as such.
    check_package(package, signature, options_.public_key,
                  package_comment(version.to_string(), os));
    return package;
}

MoveFile SelfUpdate::mover() const {
    MoveFile move = options_.move ? options_.move : MoveFile(platform::move_file);
    // Virus scanners and indexers open new files for a moment, and Windows renames no file that
    // is open.
    if (core_.os == "Windows") {
        move = retry_while_held(std::move(move), options_.held_file_patience);
    }
    return move;
}

ReplacementTarget SelfUpdate::replacement_target(const fs::path& target) const {
    // The check is left empty here; replace fills it in, and restore_previous_version uses it
    // empty.
    return {options_.executable, target, mover(), {}};
}

fs::path SelfUpdate::replace(const std::string& package, const Version& version,
                             const fs::path& target) const {
    ReplacementTarget replacement = replacement_target(target);
    // The captures by reference stay valid because install_staged calls the check synchronously
    // during the replace_on_* call below. That happens before any file moves.
    replacement.check = [&](const fs::path& fresh, const fs::path& staging) {
        const RunForAtMost run = [this](const std::vector<std::string>& arguments,
                                        const fs::path& output, std::chrono::milliseconds limit) {
            return desktop_.run_for_at_most(arguments, output, limit);
        };
        try {
            // The answer file lies in the staging folder, so it goes when that folder is removed.
            run_self_check(run, fresh, staging / "self-check", version,
                           options_.self_check_patience);
        } catch (const SelfCheckError&) {
            // The failed executable is kept before the error is rethrown, so run still sees the
            // SelfCheckError.
            keep_failed_version(fresh, options_.executable, replacement.move);
            throw;
        }
    };
    if (core_.os == "Windows") {
        return replace_on_windows(package, replacement);
    }
    if (core_.os == "Darwin") {
        return replace_on_macos(package, replacement);
    }
    // Any os that is neither "Windows" nor "Darwin" is treated as Linux.
    return replace_on_linux(package, replacement);
}

bool SelfUpdate::relaunch(const fs::path& target) const {
    // "-n" asks open for a new instance even though this one is still running.
    return desktop_.start_process(
        {"open", "-n", "-a", platform::path_to_utf8(target / bundle_name)}, true);
}

UpdateOutcome SelfUpdate::start_new_version(const fs::path& staging) const {
    // The process id keeps the file name apart from that of another previous version waiting at
    // the same time. The removal first stops a stale file from confirming this start.
    const fs::path report =
        core_.config_dir / ("update-report-" + std::to_string(platform::process_id()));
    std::error_code error;
    fs::remove(report, error);
    // Set only around the start, so the new process inherits it and no later child of this one
    // does.
    platform::set_env(update_report_variable, platform::path_to_utf8(report));
    const ProgramEnd ended = desktop_.start_watched({platform::path_to_utf8(options_.executable)});
    platform::set_env(update_report_variable, std::nullopt);
    // An empty ProgramEnd means no process was started, which counts as a failed start and leads
    // to the restore.
    const bool started = ended && new_version_starts(ended, report);
    fs::remove(report, error);
    if (started) {
        remove_staging(staging);
        return UpdateOutcome::updated;
    }
    restore_previous_version(staging);
    return UpdateOutcome::carry_on;
}

// Polls every 50 ms. A present report or an exit with status 0 gives true, and any other exit
// gives false. Reaching start_patience (60 000 ms by default, about 1200 polls at most) also gives
// true.
bool SelfUpdate::new_version_starts(const ProgramEnd& ended, const fs::path& report) const {
    using Clock = std::chrono::steady_clock;
    const auto give_up = Clock::now() + options_.start_patience;
    for (;;) {
        // Asked before the report is looked for: one that showed its window and then ended did
        // start.
        const auto status = ended();
        if (platform::exists_as_name(report)) {
            return true;
        }
        if (status) {
            return *status == 0;
        }
        // A slow machine is no failure: a new version still running is left to run.
        if (Clock::now() >= give_up) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void SelfUpdate::restore_previous_version(const fs::path& staging) const {
    const fs::path& executable = options_.executable;
    try {
        if (core_.os == "Windows") {
            // A Windows package brings more than the executable: every file goes back.
            roll_back_update(staging, replacement_target(client_path()));
        } else {
            // A hard link keeps the new executable at "<executable>.failed" without copying it.
            // The copy below is used when the link cannot be made, and a copy that fails throws
            // into the catch.
            fs::path failed = executable;
            failed += ".failed";
            std::error_code error;
            fs::remove(failed, error);
            // The new executable stays beside the old one for a look; the path always holds one.
            fs::create_hard_link(executable, failed, error);
            if (error) {
                fs::copy_file(executable, failed, fs::copy_options::overwrite_existing);
            }
            // The leftover is the previous executable, which the replacement moved aside. Putting
            // it back at the executable's path is the restore itself.
            platform::replace_file(leftover_path(executable), executable);
            remove_staging(staging);
        }
    } catch (const std::exception& failure) {
        // The staging folder is not removed on this path, so what it holds stays on the disk.
        const std::string text =
            "The new version could not start, and the previous version could not be restored.";
        qlog::error_with_details(text, qlog::describe(failure));
        dialogs_.show_error(text);
        return;
    }
    const std::string text = "The new version could not start; the previous version was restored.";
    qlog::error(text);
    dialogs_.show_error(text);
}

void report_window_shown() {
    const auto report = platform::env(update_report_variable);
    // An unset or empty variable means this process was not started by a waiting previous version.
    if (!report || report->empty()) {
        return;
    }
    // Its own programs are not to report.
    platform::set_env(update_report_variable, std::nullopt);
    // Only the file's existence is read by new_version_starts, so it is left empty. The temporary
    // stream closes at the end of the statement.
    std::ofstream(platform::path_from_utf8(*report), std::ios::binary);
}
