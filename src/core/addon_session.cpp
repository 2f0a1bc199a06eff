/*
 * Implements the reading and catalogue half of AddonSession by delegating to the QuelmClient core:
 * installation lookup, client parsing, catalogue fetching on the calling thread or a worker, and
 * the backoff between failed fetches. evaluate combines the cached catalogue with each client's
 * installed versions into one AddonOverview per addon. It keeps these in overviews_, where
 * statuses looks them up by name until the next evaluate or forget_statuses.
 */
#include "core/addon_session.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "base/workers.h"
#include "core/catalogue.h"
#include "game/addons.h"
#include "game/wow_client.h"

AddonSession::AddonSession(QuelmClient& core, Options options)
    : core_(core), options_(std::move(options)) {}

const std::optional<std::filesystem::path>& AddonSession::installation() const {
    return core_.wow_path;
}

void AddonSession::use_installation(const std::filesystem::path& folder) {
    core_.set_wow_path(folder);
}

void AddonSession::find_installation() {
    core_.find_wow();
}

void AddonSession::read_clients() {
    core_.parse_clients();
    // What a killed run left is set right first (staging folders that this run works in are
    // left alone).
    core_.recover_swaps();
}

bool AddonSession::has_clients() const {
    return !core_.wow_clients.empty();
}

void AddonSession::start_catalogue_fetch(bool anew) {
    QuelmClient* core = &core_;
    // Only a pointer to the core is captured, so the core must stay alive until workers() has
    // joined this thread.
    workers().start([core, anew] { core->get_api_data(anew); });
}

std::optional<std::string> AddonSession::fetch_catalogue() {
    return core_.fetch_catalogue();
}

std::string AddonSession::catalogue_failure() const {
    return core_.api_failure();
}

std::chrono::milliseconds AddonSession::count_catalogue_failure() {
    ++catalogue_failures_;
    // The first pause after one failure, doubled after each further one, never past the
    // longest: a service that is down for long is not asked more than a few times an hour.
    auto pause = options_.retry_first;
    // The loop stops doubling once the pause reaches the longest, which also keeps it from growing
    // without bound. With 30 s and 15 min the pauses are 30 s, then 1, 2, 4 and 8 min, then 16 min
    // capped to 15.
    for (int failure = 1; failure < catalogue_failures_ && pause < options_.retry_longest;
         ++failure) {
        pause *= 2;
    }
    return std::min(pause, options_.retry_longest);
}

bool AddonSession::count_catalogue_success() {
    // Returns the old count, so true means this success ends a run of failures.
    return std::exchange(catalogue_failures_, 0) > 0;
}

namespace {

AddonOverview overview_of(const std::string& name, const Version& available,
                          const std::vector<std::shared_ptr<WoWClient>>& clients) {
    AddonOverview overview;
    overview.name = name;
    overview.available = available;
    std::optional<Version> oldest;
    std::optional<Version> newest;
    for (const auto& client : clients) {
        FlavorState state;
        state.flavor = client->client_flavor;
        state.shown = flavor_display_name(client->client_flavor);
        state.status = AddonStatus::not_installed;
        // A null version counts as not installed, the same as a missing entry.
        if (const auto found = client->addons.find(name);
            found != client->addons.end() && found->second) {
            const Version& version = *found->second;
            state.installed = version;
            state.status =
                available > version ? AddonStatus::update_available : AddonStatus::up_to_date;
            // Tracked over installed flavors only, by Version ordering, to pick the overall
            // installed version below.
            oldest = oldest ? std::min(*oldest, version) : version;
            newest = newest ? std::max(*newest, version) : version;
        }
        // Keyed by display name, so two clients that share one overwrite each other's status here,
        // while both stay in flavors.
        overview.statuses[state.shown] = state.status;
        overview.flavors.push_back(std::move(state));
    }

    // Not installed outranks an update, which outranks up to date; no flavor: not installed.
    AddonStatus overall = AddonStatus::not_installed;
    // With at most one entry, the overall stays not installed. Otherwise it is the highest-ranked
    // status among the entries, starting from unknown.
    if (overview.statuses.entries().size() > 1) {
        overall = AddonStatus::unknown;
        for (const auto& [key, status] : overview.statuses.entries()) {
            overall = std::max(overall, status);
        }
    }
    overview.statuses["Global"] = overall;
    overview.overall = overall;
    // Checked after "Global" is set, so that entry always agrees; a single flavor that differs
    // makes this false.
    overview.equal =
        std::all_of(overview.statuses.entries().begin(), overview.statuses.entries().end(),
                    [&](const auto& entry) { return entry.second == overall; });
    if (overall == AddonStatus::up_to_date) {
        overview.installed = newest;
    } else if (overall == AddonStatus::update_available) {
        // The version the update replaces; the tooltip tells the flavors apart.
        overview.installed = oldest;
    }
    return overview;
}

}  // namespace

const std::vector<AddonOverview>& AddonSession::evaluate() {
    // A static empty list keeps the returned reference valid when there is no catalogue.
    static const std::vector<AddonOverview> none;
    const auto catalogue = core_.api_payload();
    if (!catalogue) {
        return none;
    }
    overviews_.clear();
    for (const auto& name : addon_names) {
        overviews_.push_back(overview_of(name, catalogue->at(name).version, core_.wow_clients));
        qlog::info(name + " status: " + std::to_string(status_number(overviews_.back().overall)));
    }
    return overviews_;
}

const FlavorStatuses& AddonSession::statuses(const std::string& name) const {
    static const FlavorStatuses unevaluated;
    // The returned reference points into overviews_ and lasts only until the next evaluate or
    // forget_statuses clears it.
    for (const auto& overview : overviews_) {
        if (overview.name == name) {
            return overview.statuses;
        }
    }
    return unevaluated;
}

void AddonSession::forget_statuses() {
    overviews_.clear();
}
