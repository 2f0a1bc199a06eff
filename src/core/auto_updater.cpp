/*
 * Schedules the automatic updates. `tick` answers check, update or nothing, in that priority:
 * first a due check, then a postponed update, then the end of every waiting game. `checked` moves
 * the due time an interval ahead, and `postpone` raises `pending_`. `run` performs the updates and
 * remembers the flavor folders whose game was running, which later ticks poll through
 * `game_running`. `set_enabled` resets all of this state.
 */
#include "core/auto_updater.h"

#include <algorithm>
#include <charconv>

#include "base/log.h"
#include "core/addon_session.h"
#include "game/wow_client.h"
#include "platform/game_process.h"
#include "platform/platform.h"

AutoUpdater::Options AutoUpdater::Options::production() {
    Options options;
    options.game_running = [](const std::filesystem::path& folder) {
        return platform::game_running(folder);
    };
#ifndef QUELM_PACKAGED
    // Development builds check often in the demo and the end-to-end tests.
    if (const auto text = platform::env("QUELMCLIENT_CHECK_INTERVAL_SECONDS")) {
        int seconds = 0;
        const auto [end, error] =
            std::from_chars(text->data(), text->data() + text->size(), seconds);
        // Only a whole positive decimal text counts, so "30s" or "0" keep the defaults. With "30",
        // the interval becomes 30 s and the tick becomes min(60 s, 30 s) = 30 s.
        if (error == std::errc() && end == text->data() + text->size() && seconds > 0) {
            options.interval = std::chrono::seconds(seconds);
            options.tick = std::min(options.tick, options.interval);
        }
    }
#endif
    return options;
}

AutoUpdater::AutoUpdater(Options options) : options_(std::move(options)) {}

std::chrono::system_clock::time_point AutoUpdater::now() const {
    // An injected clock replaces the system clock, which lets a caller control the due times.
    return options_.clock ? options_.clock() : std::chrono::system_clock::now();
}

void AutoUpdater::set_enabled(bool on) {
    enabled_ = on;
    // Makes the next enabled tick answer check.
    due_ = now();
    pending_ = false;
    waiting_.clear();
}

AutoUpdater::Due AutoUpdater::tick() {
    if (!enabled_) {
        return Due::nothing;
    }
    if (now() >= due_) {
        // Pushed on at once: a check that does not end (no answer posted) is asked again an
        // interval later, not on every tick.
        due_ = now() + options_.interval;
        return Due::check;
    }
    if (pending_) {
        pending_ = false;
        return Due::update;
    }
    if (!waiting_.empty()) {
        const auto& running = options_.game_running;
        // With no `game_running` function, the waiting folders are dropped at once and an update
        // follows. Otherwise a single folder whose game still runs keeps them all waiting.
        if (!running || std::none_of(waiting_.begin(), waiting_.end(), running)) {
            waiting_.clear();
            return Due::update;
        }
    }
    return Due::nothing;
}

void AutoUpdater::checked() {
    due_ = now() + options_.interval;
}

std::vector<AddonUpdate> AutoUpdater::run(AddonSession& session) {
    // Cleared first, so that `pending_` and `waiting_` describe only this run.
    pending_ = false;
    waiting_.clear();
    std::vector<AddonUpdate> updates;
    if (!enabled_) {
        return updates;
    }
    for (const auto& overview : std::vector<AddonOverview>(session.evaluate())) {
        auto update = update_addon(session, overview);
        if (!update) {
            continue;
        }
        for (const auto& change : update->changes.flavors) {
            if (change.result != FlavorChange::Result::game_running) {
                continue;
            }
            for (const auto& client : session.core().wow_clients) {
                // For an addon path F/x/y the folder is F. The find check keeps each folder once
                // even when several clients share it.
                const auto folder = client->addon_path.parent_path().parent_path();
                if (client->client_flavor == change.flavor &&
                    std::find(waiting_.begin(), waiting_.end(), folder) == waiting_.end()) {
                    waiting_.push_back(folder);
                }
            }
        }
        updates.push_back(std::move(*update));
    }
    return updates;
}
