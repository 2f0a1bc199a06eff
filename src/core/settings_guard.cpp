/*
 * Checks each flavor client's settings against its backups, one thread per flavor, and skips
 * flavors the game runs from. Findings are merged in client order and each one is logged as a
 * warning. finding_line turns one finding into a readable line, and findings_summary condenses all
 * of them into one window line naming the addons, the flavors and the oldest backup date.
 */
#include "core/settings_guard.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "base/log.h"
#include "core/addon_status.h"
#include "game/backup_list.h"
#include "game/wow_client.h"
#include "platform/game_process.h"
#include "platform/platform.h"

std::vector<SettingsFinding> check_settings(const std::vector<std::shared_ptr<WoWClient>>& clients,
                                            const std::filesystem::path& backups,
                                            const GameRunning& game_running) {
    // Each flavor on a thread of its own: the files are read and scanned at the speed of the
    // disk rather than of one core.
    std::vector<std::vector<SettingsFinding>> found(clients.size());
    {
        // The jthreads join when this block ends, so found is complete before the merge below
        // reads it. Each thread writes only its own slot, found[at], so no locking is needed.
        std::vector<std::jthread> checks;
        for (std::size_t at = 0; at < clients.size(); ++at) {
            const auto& client = *clients[at];
            const auto flavor_folder = client.wtf_path.parent_path();
            // The flavor folder is the parent of wtf_path. An empty game_running uses the platform
            // check instead.
            if (game_running ? game_running(flavor_folder)
                             : platform::game_running(flavor_folder)) {
                qlog::info("Settings of " + client.client_flavor +
                           " not checked: World of Warcraft is running from it");
                continue;
            }
            // The captures are references; they stay valid because every thread is joined before
            // the block ends.
            checks.emplace_back([&client, &backups, &into = found[at]] {
                // An exception leaving a thread function would end the program. Here a failure is
                // logged instead, its flavor's slot stays empty, and the other flavors still
                // report.
                try {
                    into = check_flavor_settings(client, backups);
                } catch (const std::exception& failure) {
                    qlog::error("Settings check of " + client.client_flavor +
                                " failed: " + failure.what());
                }
            });
        }
    }
    std::vector<SettingsFinding> findings;
    // The merge follows client order, whatever order the threads finished in.
    for (auto& flavor : found) {
        for (auto& finding : flavor) {
            qlog::warning("Damaged settings: " + finding_line(finding));
            findings.push_back(std::move(finding));
        }
    }
    return findings;
}

std::string finding_line(const SettingsFinding& finding) {
    std::string where = "account " + finding.account();
    // The character and realm are added only when the finding names a character.
    if (!finding.character().empty()) {
        where += ", " + finding.character() + " of " + finding.realm();
    }
    return flavor_display_name(finding.flavor) + ": " + finding.addon() + " (" + where + ") " +
           std::string(damage_text(finding.damage)) + ": " + shown_size(finding.size) + " now, " +
           shown_size(finding.sound_size) + " in the backup of " + finding.sound_date + " (" +
           platform::path_to_utf8(finding.sound_backup.filename()) + ")";
}

namespace {

// "Retail", "Retail and Classic", "Retail, Classic and Classic Era".
std::string flavors_named(const std::vector<SettingsFinding>& findings) {
    std::vector<std::string> flavors;
    for (const auto& finding : findings) {
        const auto shown = flavor_display_name(finding.flavor);
        // Display names are kept in first-seen order with duplicates dropped.
        if (std::find(flavors.begin(), flavors.end(), shown) == flavors.end()) {
            flavors.push_back(shown);
        }
    }
    std::string text;
    for (std::size_t at = 0; at < flavors.size(); ++at) {
        // Three names give "A, B and C", two give "A and B", and one gives just "A".
        text += at == 0 ? "" : (at + 1 == flavors.size() ? " and " : ", ");
        text += flavors[at];
    }
    return text;
}

}  // namespace

std::string findings_summary(const std::vector<SettingsFinding>& findings) {
    if (findings.empty()) {
        return {};
    }
    // Picks the finding with the earliest sound_day; only the first five characters of its
    // sound_date are shown.
    const auto oldest = std::min_element(findings.begin(), findings.end(),
                                         [](const SettingsFinding& a, const SettingsFinding& b) {
                                             return a.sound_day < b.sound_day;
                                         });
    // A single finding names its addon; more findings give a count, even when they all concern the
    // same addon in several flavors.
    const std::string what = findings.size() == 1 ? findings.front().addon()
                                                  : std::to_string(findings.size()) + " addons";
    return "Settings of " + what + " in " + flavors_named(findings) + " look damaged since " +
           oldest->sound_date.substr(0, 5) + " \u2014 Review\u2026";
}
