#pragma once

#include <filesystem>
#include <string>

class Desktop;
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

    // The values this build was made with (QUELM_PACKAGED, QUELM_UPDATE_PUBLIC_KEY) and the
    // running executable.
    static UpdateOptions production();
};

enum class UpdateOutcome {
    carry_on,  // start-up goes on (no update, declined, not possible, service down)
    updated,   // the new version was started: close, exit status 0
    failed,    // the package could not be downloaded or failed its check: close, exit status 1
};

// The start-up check for a newer version of the program: asks the service, asks the user,
// downloads and verifies the package for this system, replaces the executable (macOS: the
// bundle) and starts the new version. Logs and shows every outcome itself; the caller closes
// the window and ends the process on `updated` and `failed`.
class SelfUpdate {
  public:
    SelfUpdate(QuelmClient& core, Dialogs& dialogs, Desktop& desktop, UpdateOptions options);
    UpdateOutcome run();

  private:
    QuelmClient& core_;
    Dialogs& dialogs_;
    Desktop& desktop_;
    UpdateOptions options_;
};
