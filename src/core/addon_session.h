#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/version.h"
#include "core/addon_status.h"
#include "core/quelm_client.h"

class ZipArchive;

// One addon in one flavor, as the catalogue makes it.
struct FlavorState {
    std::string flavor;  // client_flavor ("classic_era")
    std::string shown;   // its display name ("Classic Era")
    std::optional<Version> installed;
    AddonStatus status = AddonStatus::unknown;
};

// One addon across the flavors of the installation in use.
struct AddonOverview {
    std::string name;
    Version available;                 // the catalogue's version
    std::vector<FlavorState> flavors;  // in client order
    // "Global" first, then one entry per display name (a name given twice: the later status).
    FlavorStatuses statuses;
    AddonStatus overall = AddonStatus::unknown;
    // Whether every flavor's status is the overall one.
    bool equal = true;
    // The installed version an action changes: the highest while up to date, the oldest while
    // an update is available (nothing while not installed). Version 0 is an unreadable one.
    std::optional<Version> installed;
};

// What an install, update or removal did in one flavor.
struct FlavorChange {
    enum class Result {
        changed,       // written (or removed)
        failed,        // refused or failed; `failure` says why, `previous` what became of the
                       // copy that was there
        game_running,  // not touched: the game runs from this flavor
    };
    std::string flavor;  // client_flavor
    std::string shown;   // its display name
    Result result = Result::changed;
    std::optional<Version> before;
    std::optional<Version> after;
    std::string failure;
    std::string previous;
};

// What one change of an addon did across the flavors it concerned.
struct ChangeReport {
    std::string name;
    // Why nothing was touched: another run of the program held the change lock past its
    // patience (change_lock_busy_text), or the lock could not be taken.
    std::optional<std::string> refused;
    // Set when the package was refused before any flavor was touched ("the folder \"Tavro\"").
    std::optional<std::string> missing;
    std::vector<FlavorChange> flavors;

    bool failed() const;
    bool skipped() const;
    // The display names of the flavors of `result`, "Retail, Classic".
    std::string flavors_with(FlavorChange::Result result) const;
};

// Which flavors an install goes to.
enum class InstallScope {
    every_flavor,  // the window's button: install or reinstall everywhere
    outdated,      // an update: only where the addon is installed at an older version
};

// The work that keeps the addons current, below the window and the command line alike: the
// installation in use, the catalogue and its retry, each addon's state per flavor and overall,
// and installs, updates and removals across the flavors, each with a report that carries its
// reasons. It knows nothing of widgets; whoever drives it shows what it reports.
class AddonSession {
  public:
    struct Options {
        // Whether the game runs from a flavor folder (the platform's check); only updates ask.
        std::function<bool(const std::filesystem::path& flavor_folder)> game_running;
        // After a failed catalogue fetch the service is asked again after `retry_first`, the
        // pause doubling after every further failure up to `retry_longest`.
        std::chrono::milliseconds retry_first = std::chrono::seconds(30);
        std::chrono::milliseconds retry_longest = std::chrono::minutes(15);
        // Called after each flavor an install or removal has changed (or failed to change).
        std::function<void(const FlavorChange&)> on_flavor_changed;
    };

    AddonSession(QuelmClient& core, Options options);

    QuelmClient& core() { return core_; }

    // The installation in use (addon_session.cpp). Every writer goes through use_installation:
    // the folder is made absolute without "." parts or a trailing separator, and saved as the
    // setting WowPath when that changes.
    const std::optional<std::filesystem::path>& installation() const;
    void use_installation(const std::filesystem::path& folder);
    // The setting, the registry, the standard places, the Wine prefixes (QuelmClient::find_wow).
    void find_installation();
    // The usable clients of the installation, after what a killed run left there is set right.
    void read_clients();
    bool has_clients() const;

    // The catalogue (addon_session.cpp). start_catalogue_fetch asks on a worker thread, which
    // posts ("apicheck", ok) once it has stored the catalogue or its failure's reason;
    // catalogue_failure gives that reason. fetch_catalogue asks on the calling thread. Both ask
    // only when no catalogue is cached, or `anew` (a later check).
    void start_catalogue_fetch(bool anew = false);
    std::optional<std::string> fetch_catalogue();
    std::string catalogue_failure() const;
    // The retry after failures: a failure counts and gives the pause before the next attempt;
    // a fetch that answered ends the run and tells whether there had been one.
    std::chrono::milliseconds count_catalogue_failure();
    bool count_catalogue_success();
    int catalogue_failures() const { return catalogue_failures_; }
    void forget_catalogue_failures() { catalogue_failures_ = 0; }

    // Each addon's state against the cached catalogue, in addon order, kept until the next
    // evaluation or forget_statuses; empty without a catalogue (and nothing is kept then).
    const std::vector<AddonOverview>& evaluate();
    // The statuses of the last evaluation ("Global" unknown when there is none).
    const FlavorStatuses& statuses(const std::string& name) const;
    void forget_statuses();

    // Changes (addon_session_changes.cpp). Packages: start_download posts ("download", name) or
    // ("download", false) once the package or its failure's reason is stored.
    void start_download(const std::string& name);
    std::shared_ptr<const ZipArchive> downloaded() const;
    std::string download_failure() const;
    PackageFetch download(const std::string& name);
    // Installs `package` as `name` into the flavors `scope` names, each staged so that a
    // failure leaves that flavor as it was; the others go on. Nothing is written when the
    // package lacks a folder the catalogue lists. The clients read their versions again.
    // Both hold the change lock while they run (waiting up to the core's lock_patience), so
    // that no other run of the program changes the addons meanwhile.
    ChangeReport install(const std::string& name, const ZipArchive& package, InstallScope scope);
    // Removes `name` from every flavor.
    ChangeReport remove(const std::string& name);

  private:
    QuelmClient& core_;
    Options options_;
    int catalogue_failures_ = 0;
    std::vector<AddonOverview> overviews_;
};
