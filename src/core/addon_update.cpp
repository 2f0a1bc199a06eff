/*
 * Decides whether an addon needs updating, then downloads and installs its package through the
 * session and words the outcome. `update_addon` returns nothing when no flavor is outdated. It
 * returns an `AddonUpdate` with `download_failure` set when the fetch fails, and otherwise one
 * holding the install's `ChangeReport`. The two texts pick the flavor changes with one result,
 * sort them and join their shown names.
 */
#include "core/addon_update.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "archive/zip_archive.h"
#include "base/log.h"

namespace {

// The standard flavors first, as the game's launcher lists them, then any other by its name: the
// texts read alike whatever order the file system lists the flavor folders in.
int flavor_rank(const std::string& flavor) {
    static const std::array<std::string_view, 4> standard = {"retail", "classic", "classic_era",
                                                             "anniversary"};
    const auto found = std::find(standard.begin(), standard.end(), flavor);
    // A flavor outside the list gets rank 4, so all of those sort after the four standard ones.
    // For "classic_era" the rank is 2.
    return static_cast<int>(found - standard.begin());
}

std::vector<std::string> shown_with(const ChangeReport& report, FlavorChange::Result result) {
    std::vector<const FlavorChange*> changes;
    for (const auto& change : report.flavors) {
        if (change.result == result) {
            changes.push_back(&change);
        }
    }
    // Comparing (rank, name) pairs orders equal ranks, which only non-standard flavors share, by
    // name.
    std::sort(changes.begin(), changes.end(), [](const FlavorChange* a, const FlavorChange* b) {
        return std::pair(flavor_rank(a->flavor), a->flavor) <
               std::pair(flavor_rank(b->flavor), b->flavor);
    });
    std::vector<std::string> names;
    for (const auto* change : changes) {
        names.push_back(change->shown);
    }
    return names;
}

}  // namespace

std::string joined_names(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // Only the last gap gets " and ", so three names give "A, B and C". One name gets no
            // separator, and none gives an empty text.
            text += i + 1 == names.size() ? " and " : ", ";
        }
        text += names[i];
    }
    return text;
}

std::optional<std::string> AddonUpdate::updated_text() const {
    const auto names = shown_with(changes, FlavorChange::Result::changed);
    if (names.empty()) {
        return std::nullopt;
    }
    return name + " updated to v" + version.to_string() + " in " + joined_names(names);
}

std::optional<std::string> AddonUpdate::waiting_text() const {
    const auto names = shown_with(changes, FlavorChange::Result::game_running);
    if (names.empty()) {
        return std::nullopt;
    }
    return name + " v" + version.to_string() + " waits for the game to close (" +
           joined_names(names) + ")";
}

bool outdated(const AddonOverview& overview) {
    return std::any_of(
        overview.flavors.begin(), overview.flavors.end(),
        [](const FlavorState& flavor) { return flavor.status == AddonStatus::update_available; });
}

std::optional<AddonUpdate> update_addon(AddonSession& session, const AddonOverview& overview) {
    if (!outdated(overview)) {
        return std::nullopt;
    }
    AddonUpdate update;
    update.name = overview.name;
    update.version = overview.available;
    // Set before the download so that a report of a failed fetch still carries the addon's name.
    update.changes.name = overview.name;
    qlog::info("Downloading: " + overview.name);
    const PackageFetch download = session.download(overview.name);
    if (!download.package) {
        update.download_failure = download.failure;
        return update;
    }
    // Replaces the whole report, name included, with the one the install returns.
    update.changes = session.install(overview.name, *download.package, InstallScope::outdated);
    return update;
}
