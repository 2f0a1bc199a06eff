#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/desktop.h"
#include "base/version.h"
#include "update/replacement.h"
#include "update/self_check.h"

class Dialogs;
class QuelmClient;

struct UpdateOptions {
    // Only the packaged build updates itself; a development build never asks.
    bool packaged = false;
    // The running executable; tests point it at a fake in a temporary folder.
    std::filesystem::path executable;
    // The minisign public key (base64) that release packages must be signed with. Without one
    // every package is refused.
    std::string public_key;
    // Whether the current user may write to a folder; the system's answer when empty. Tests,
    // which run as root, answer for themselves.
    std::function<bool(const std::filesystem::path&)> can_write;
    // Moves a file during the replacement; std::filesystem::rename when empty. Tests make it
    // fail midway.
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> move;
    // How long a move on Windows is tried again while another program holds its file.
    std::chrono::milliseconds held_file_patience{30'000};
    // How long the previous version waits for the new one to show its window; a new version
    // still running after that is left to run.
    std::chrono::milliseconds start_patience{60'000};
    // How long the new version may take to answer its self-check.
    std::chrono::milliseconds self_check_patience{self_check_limit};

    // The values this build was made with (QUELM_PACKAGED, QUELM_UPDATE_PUBLIC_KEY) and the
    // running executable.
    static UpdateOptions production();
};

// The environment variable that names the file a new version creates once its window is shown,
// when the previous version started it after an update (report_window_shown).
inline constexpr const char* update_report_variable = "QUELMCLIENT_UPDATE_REPORT";

// Tells the previous version, when it started this program after an update and waits for it,
// that the window is shown; does nothing otherwise.
void report_window_shown();

enum class UpdateOutcome {
    carry_on,  // start-up goes on (no update, declined, not possible, service down)
    updated,   // the new version was started and showed its window: close, exit status 0
    failed,    // the package could not be downloaded or failed its check: close, exit status 1
};

// The start-up check for a newer version of the program: sets right what an update cut short
// left beside the program (recover_interrupted_updates), asks the service, asks the user,
// downloads and verifies the package for this system, unpacks it beside the program and starts
// the new executable there with its self-check (run_self_check): one that fails it never takes
// the program's place, is kept as "<executable>.failed", and start-up goes on. Then it replaces
// the executable (macOS: the bundle) and starts the new version. On Windows and Linux it waits,
// its window still hidden, until the new version shows its window (or ends with status 0, or
// runs on past start_patience); a new version that ends otherwise first is replaced by the
// previous one again, every file the update replaced put back (roll_back_update), the new
// executable kept as "<executable>.failed", and start-up goes on. Logs and shows every
// outcome itself; the caller closes the window and ends the process on `updated` and `failed`.
class SelfUpdate {
  public:
    SelfUpdate(QuelmClient& core, Dialogs& dialogs, Desktop& desktop, UpdateOptions options);
    UpdateOutcome run();
    // Only what every start does, also one that never updates the program (--update): sets
    // right what an update cut short left beside the program. Packaged builds only.
    void recover_interrupted() const;

  private:
    std::filesystem::path client_path() const;
    bool may_write(const std::filesystem::path& folder) const;
    void delete_leftover() const;
    // The version the service announces: its text as sent, and the version it reads as.
    struct Announcement {
        std::string text;
        Version version;
    };
    // The announcement, or nothing after logging why there is none.
    std::optional<Announcement> announced_version() const;
    // The package of `version` for this system, verified; throws on any failure.
    std::string download_package(const Version& version) const;
    // The move of every step of the replacement and of the recovery.
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> mover() const;
    // Returns the update's staging folder, kept until the new version is confirmed.
    std::filesystem::path replace(const std::string& package, const Version& version,
                                  const std::filesystem::path& client_path) const;
    ReplacementTarget replacement_target(const std::filesystem::path& client_path) const;
    bool relaunch(const std::filesystem::path& client_path) const;
    // Windows and Linux: starts the new version and waits until it shows its window; puts the
    // previous version back when it cannot start.
    UpdateOutcome start_new_version(const std::filesystem::path& staging) const;
    bool new_version_starts(const ProgramEnd& ended, const std::filesystem::path& report) const;
    void restore_previous_version(const std::filesystem::path& staging) const;

    QuelmClient& core_;
    Dialogs& dialogs_;
    Desktop& desktop_;
    UpdateOptions options_;
};
