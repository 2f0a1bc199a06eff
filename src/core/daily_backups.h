#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class WoWClient;

// The day's backup of every flavor in `clients` (WoWClient::backup_thread), one after the other
// on the calling thread, which holds the change lock of `config_folder` meanwhile: another run of
// the program is not changing the settings as they are archived, nor archiving them too. Returns
// why nothing was backed up (another run held the lock past `patience`, or the lock file cannot
// be opened), as already logged; nothing when the backups ran. Never throws.
std::optional<std::string> run_daily_backups(const std::vector<std::shared_ptr<WoWClient>>& clients,
                                             const std::filesystem::path& config_folder,
                                             std::chrono::milliseconds patience,
                                             std::chrono::system_clock::time_point now);
