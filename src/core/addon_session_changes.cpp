/*
 * Implements AddonSession's changes: downloads through the core, then install and remove. Each of
 * these takes the folder list from the cached catalogue, holds the change lock for the whole run
 * and walks a copy of the client list flavor by flavor. Every flavor yields a FlavorChange that
 * goes to on_flavor_changed and into the ChangeReport. A failing flavor is recorded and the rest
 * go on, and ChangeReport's helpers summarize the results for whoever shows the report.
 */
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "archive/zip_archive.h"
#include "base/log.h"
#include "base/workers.h"
#include "core/addon_session.h"
#include "core/catalogue.h"
#include "core/change_lock.h"
#include "game/addon_package.h"
#include "game/install_failure.h"
#include "game/wow_client.h"
#include "platform/platform.h"

namespace {

// What became of a flavor's previous copy, as the user needs to know it.
std::string previous_copy_text(const std::string& name, const InstallFailure& failure) {
    switch (failure.previous) {
        case InstallFailure::Previous::kept:
            return "The previous version was kept there.";
        case InstallFailure::Previous::none:
            return name + " was not installed there before.";
        case InstallFailure::Previous::rescued:
            break;
    }
    // For a rescued copy the text lists every path where a copy was kept, one per line.
    std::string text = "The previous version could not be put back. It is kept in:";
    // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict in `"\n" + text`.
    for (const auto& copy : failure.rescued_copies) {
        text += '\n';
        text += platform::path_to_utf8(copy);
    }
    return text;
}

FlavorChange change_in(WoWClient& client, const std::string& name) {
    FlavorChange change;
    change.flavor = client.client_flavor;
    change.shown = flavor_display_name(client.client_flavor);
    // The version recorded before the change; install compares it with the catalogue's version to
    // decide whether an update applies.
    change.before = client.addons[name];
    return change;
}

// The change lock, or why the change cannot go on; logged.
std::unique_ptr<ChangeLock> take_lock(const QuelmClient& core, ChangeReport& report) {
    try {
        // A null lock means another run held it past its patience; an exception means the lock
        // could not be taken at all. Both set refused and are logged once below.
        if (auto lock = core.take_change_lock()) {
            return lock;
        }
        report.refused = change_lock_busy_text;
    } catch (const std::exception& failure) {
        report.refused = std::string("The change lock cannot be taken: ") + failure.what();
    }
    qlog::error(*report.refused);
    return nullptr;
}

std::filesystem::path flavor_folder(const WoWClient& client) {
    // Gives addon_path with its last two components removed, the folder passed to the game_running
    // check.
    return client.addon_path.parent_path().parent_path();
}

const std::vector<std::string>& listed_folders(const QuelmClient& core, const std::string& name,
                                               std::shared_ptr<const Catalogue>& keep) {
    // keep holds the catalogue alive, so the returned reference stays valid even after the core
    // replaces its cached catalogue.
    keep = core.api_payload();
    if (!keep || !keep->contains(name)) {
        // Thrown before the lock is taken, so it leaves install or remove as an exception rather
        // than as a refused report.
        throw std::runtime_error("the catalogue holding the folders of " + name +
                                 " is being fetched again");
    }
    return keep->at(name).directories;
}

}  // namespace

bool ChangeReport::failed() const {
    // Any refusal, missing folder or failed flavor fails the whole report; flavors skipped because
    // the game runs do not.
    return refused.has_value() || missing.has_value() ||
           std::any_of(flavors.begin(), flavors.end(), [](const FlavorChange& change) {
               return change.result == FlavorChange::Result::failed;
           });
}

bool ChangeReport::skipped() const {
    return std::any_of(flavors.begin(), flavors.end(), [](const FlavorChange& change) {
        return change.result == FlavorChange::Result::game_running;
    });
}

std::string ChangeReport::flavors_with(FlavorChange::Result result) const {
    std::string text;
    for (const auto& change : flavors) {
        if (change.result == result) {
            // Joins display names with ", " in client order, giving for example "Retail, Classic",
            // or an empty string when none match.
            text += (text.empty() ? "" : ", ") + change.shown;
        }
    }
    return text;
}

// Runs on a worker that holds only a pointer to the core, which must stay alive until the workers
// are joined.
void AddonSession::start_download(const std::string& name) {
    QuelmClient* core = &core_;
    workers().start([core, name] { core->get_addon(name); });
}

std::shared_ptr<const ZipArchive> AddonSession::downloaded() const {
    return core_.archive();
}

std::string AddonSession::download_failure() const {
    return core_.download_failure();
}

// Works like start_download but on the calling thread, returning the result directly.
PackageFetch AddonSession::download(const std::string& name) {
    return core_.fetch_package(name);
}

ChangeReport AddonSession::install(const std::string& name, const ZipArchive& package,
                                   InstallScope scope) {
    ChangeReport report;
    report.name = name;
    std::shared_ptr<const Catalogue> catalogue;
    // catalogue keeps both the folder list and the available version alive for the whole install.
    const auto& directories = listed_folders(core_, name, catalogue);
    const Version& available = catalogue->at(name).version;
    const auto lock = take_lock(core_, report);
    if (!lock) {
        return report;
    }
    // Checked once for all flavors, before any of them is touched.
    if (auto missing = missing_from_package(package, name, directories, core_.os)) {
        qlog::error("Refused the package of " + name + ": it lacks " + *missing);
        report.missing = std::move(missing);
        return report;
    }
    // Iterates a copy of the shared pointers, so the loop is not disturbed by changes to the
    // core's list while it runs.
    const auto clients = core_.wow_clients;
    for (const auto& client : clients) {
        FlavorChange change = change_in(*client, name);
        if (scope == InstallScope::outdated) {
            // An update changes only what is there and older; a flavor without the addon
            // keeps going without it.
            if (!change.before || !(*change.before < available)) {
                continue;
            }
            // Only updates check for a running game, and an unset check counts as not running. A
            // skipped flavor reports after equal to before.
            if (options_.game_running && options_.game_running(flavor_folder(*client))) {
                qlog::warning("Not updating " + client->client_flavor + " " + name +
                              ": World of Warcraft is running from it.");
                change.result = FlavorChange::Result::game_running;
                change.after = change.before;
                if (options_.on_flavor_changed) {
                    options_.on_flavor_changed(change);
                }
                report.flavors.push_back(std::move(change));
                continue;
            }
        }
        qlog::info("Installing: " + client->client_flavor + " " + name);
        try {
            // cleanup_addon runs only after install_addon returned, because a throw skips it.
            client->install_addon(package, directories);
            client->cleanup_addon();
        } catch (const std::exception& failure) {
            // The other flavors are still brought up to date.
            qlog::error("Failed to install: " + client->client_flavor + " " + name + ": " +
                        failure.what());
            change.result = FlavorChange::Result::failed;
            change.failure = failure.what();
            // Only an InstallFailure tells what became of the previous copy; other exceptions
            // leave previous empty.
            if (const auto* install = dynamic_cast<const InstallFailure*>(&failure)) {
                change.previous = previous_copy_text(name, *install);
            }
        }
        // Read again whether or not the install succeeded, so after shows what the flavor actually
        // holds now.
        client->detect_addon(name);
        change.after = client->addons[name];
        if (options_.on_flavor_changed) {
            options_.on_flavor_changed(change);
        }
        report.flavors.push_back(std::move(change));
    }
    // Flavors skipped because they were current or lacked the addon leave no entry, so an update
    // with nothing to do returns an empty report that has not failed.
    return report;
}

ChangeReport AddonSession::remove(const std::string& name) {
    ChangeReport report;
    report.name = name;
    std::shared_ptr<const Catalogue> catalogue;
    const auto directories = listed_folders(core_, name, catalogue);
    const auto lock = take_lock(core_, report);
    if (!lock) {
        return report;
    }
    const auto clients = core_.wow_clients;
    // Every client is visited, whether or not it has the addon, and uninstall_addon gets the
    // catalogue's folders each time.
    for (const auto& client : clients) {
        FlavorChange change = change_in(*client, name);
        qlog::info("Uninstalling: " + client->client_flavor + " " + name);
        try {
            client->uninstall_addon(directories);
        } catch (const std::exception& failure) {
            // Folders that cannot be removed are left; the removal goes on in the others.
            qlog::error("Failed to uninstall: " + client->client_flavor + " " + name + ": " +
                        failure.what());
            change.result = FlavorChange::Result::failed;
            change.failure = failure.what();
        }
        // The flavor's record is cleared whether or not uninstall_addon threw, and change.after is
        // left empty.
        client->addons[name] = std::nullopt;
        if (options_.on_flavor_changed) {
            options_.on_flavor_changed(change);
        }
        report.flavors.push_back(std::move(change));
    }
    return report;
}
