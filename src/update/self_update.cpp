#include "update/self_update.h"

#include "base/desktop.h"
#include "base/dialogs.h"
#include "base/log.h"
#include "base/program_version.h"
#include "base/version.h"
#include "core/http_client.h"
#include "core/quelm_client.h"
#include "platform/platform.h"
#include "update/held_file_retry.h"
#include "update/package_check.h"
#include "update/replacement.h"
#include "update/update_recovery.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

// The service answered, but not with the file asked for.
class PackageDownloadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace {

constexpr const char* bundle_name = "Quelm Client.app";

std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string body_of(const HttpResponse& response, const std::string& url) {
    if (response.status != 200) {
        throw PackageDownloadError("GET " + url + " answered with status " +
                                   std::to_string(response.status));
    }
    return response.body;
}

}  // namespace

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

UpdateOutcome SelfUpdate::run() {
    if (!options_.packaged) {
        return UpdateOutcome::carry_on;
    }
    const fs::path target = client_path();
    // Also when updates are off: a program left half replaced is set right at every start.
    recover_interrupted_updates(target, mover());
    if (core_.disable_self_update()) {
        return UpdateOutcome::carry_on;
    }
    if (!may_write(target)) {
        qlog::warning("Automatic client update failed due to a lack of permissions.");
        return UpdateOutcome::carry_on;
    }
    if (core_.os != "Darwin") {
        delete_leftover();
    }

    const auto announced = announced_version();
    if (!announced) {
        return UpdateOutcome::carry_on;
    }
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
    try {
        replace(package, target);
    } catch (const std::exception& failure) {
        qlog::error_with_details("Automatic client update failed while installing the package.",
                                 qlog::describe(failure));
        dialogs_.show_error("Failed to install the update package.");
        return UpdateOutcome::carry_on;
    }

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
    return options_.executable.parent_path();
}

bool SelfUpdate::may_write(const fs::path& folder) const {
    return options_.can_write ? options_.can_write(folder) : platform::can_write(folder);
}

void SelfUpdate::delete_leftover() const {
    const fs::path leftover = leftover_path(options_.executable);
    std::error_code error;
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

void SelfUpdate::replace(const std::string& package, const fs::path& target) const {
    const ReplacementTarget replacement{options_.executable, target, mover()};
    if (core_.os == "Windows") {
        replace_on_windows(package, replacement);
    } else if (core_.os == "Darwin") {
        replace_on_macos(package, replacement);
    } else {
        replace_on_linux(package, replacement);
    }
}

bool SelfUpdate::relaunch(const fs::path& target) const {
    if (core_.os == "Darwin") {
        return desktop_.start_process(
            {"open", "-n", "-a", platform::path_to_utf8(target / bundle_name)}, true);
    }
    return desktop_.start_process({platform::path_to_utf8(options_.executable)}, false);
}
