#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/settings_check.h"

class WoWClient;

// Whether the game runs from a flavor folder.
using GameRunning = std::function<bool(const std::filesystem::path& flavor_folder)>;

// The damaged SavedVariables files of every flavor of `clients` (check_flavor_settings), each
// against the flavor's daily backups in `backups`, in the order of the clients. A flavor the game
// runs from is passed over: the game may be writing its files. `game_running` is the platform's
// check when empty. Run it after the day's backups; it changes nothing.
std::vector<SettingsFinding> check_settings(const std::vector<std::shared_ptr<WoWClient>>& clients,
                                            const std::filesystem::path& backups,
                                            const GameRunning& game_running = {});

// One finding as a line: the flavor, the addon, where it lies, what is wrong, and the sound
// backup with its size and date.
std::string finding_line(const SettingsFinding& finding);

// The window's line for the findings: "Settings of Tavro in Retail look damaged since 15.12 —
// Review…", "Settings of 3 addons in Retail and Classic look damaged since 15.12 — Review…" (the
// date of the oldest sound backup among them); empty when there are none.
std::string findings_summary(const std::vector<SettingsFinding>& findings);
