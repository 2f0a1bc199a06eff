#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/addon_update.h"

class AddonSession;

// When the addons are updated by themselves while the program runs (the setting AutoUpdate):
// after every catalogue check, a check every `interval`, and a flavor left while its game ran
// once that game has ended. It knows no widgets nor timers: its owner calls tick on a coarse
// tick (about a minute) and does what it answers; the due time is compared against the wall
// clock, so a check missed while the machine slept runs once after it wakes.
class AutoUpdater {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    struct Options {
        std::chrono::seconds interval = std::chrono::minutes(60);
        // How often tick is called: a minute, or the interval when that is shorter.
        std::chrono::seconds tick = std::chrono::minutes(1);
        Clock clock;  // null: the system clock
        // Whether the game runs from a flavor folder: the cheap check of a waiting flavor.
        std::function<bool(const std::filesystem::path& flavor_folder)> game_running;

        // Development builds take the interval (and a tick no longer than it) from
        // QUELMCLIENT_CHECK_INTERVAL_SECONDS; packaged builds ignore it.
        static Options production();
    };

    enum class Due {
        nothing,
        check,   // ask the catalogue service; update after it answered
        update,  // update against the catalogue at hand (a waiting flavor's game ended)
    };

    explicit AutoUpdater(Options options);

    const Options& options() const { return options_; }
    // On: a check is due at once. Off: nothing is due, nothing waits.
    void set_enabled(bool on);
    bool enabled() const { return enabled_; }
    Due tick();
    // A catalogue check ended (any check, answered or not): the next one is due an interval
    // from now.
    void checked();
    // An update could not run now (a download of the window's was on its way): the next tick
    // asks for it.
    void postpone() { pending_ = enabled_; }
    // Updates every addon where it is installed at an older version against the session's
    // catalogue; the flavors left for a running game wait for it to end.
    std::vector<AddonUpdate> run(AddonSession& session);
    bool waiting() const { return !waiting_.empty(); }

  private:
    std::chrono::system_clock::time_point now() const;

    Options options_;
    bool enabled_ = false;
    bool pending_ = false;
    std::chrono::system_clock::time_point due_;
    std::vector<std::filesystem::path> waiting_;  // flavor folders whose game ran
};
