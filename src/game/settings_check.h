#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game/settings_damage.h"

class WoWClient;

// A SavedVariables file of a flavor that looks damaged, beside the newest backup that holds a
// sound copy of it.
struct SettingsFinding {
    std::string flavor;  // the client's flavor ("retail")
    std::string path;    // below WTF, "/" between components
    SettingsDamage damage = SettingsDamage::none;
    std::uint64_t size = 0;        // now
    std::uint64_t sound_size = 0;  // in the sound backup
    std::filesystem::path sound_backup;
    std::string sound_date;  // "DD.MM.20YY", as the name of the sound backup gives it
    int sound_day = 0;       // as backup_day gives it

    std::string account() const;
    std::string realm() const;      // "" for an account-wide file
    std::string character() const;  // "" for an account-wide file
    std::string addon() const;      // the file's name without ".lua"
};

// Below this size in its sound copy a file may shrink as much as it likes.
inline constexpr std::uint64_t shrink_checked_from = 16 * 1024;

// The damaged SavedVariables files of `client` (account-wide and per character), each against
// the newest of the flavor's daily backups in `backups` that holds a sound copy. A file is damaged
// when it is empty or holds only empty tables, when it ends early (settings_damage), or when it
// shrank to less than a quarter of the newest sound copy of at least shrink_checked_from bytes
// other than its current state. A file that no backup holds a sound copy of is no finding: there
// is nothing better to go back to. Archives that cannot be read are passed over. Never throws for
// an unreadable file or archive.
std::vector<SettingsFinding> check_flavor_settings(const WoWClient& client,
                                                   const std::filesystem::path& backups);

// The newest daily backups that hold the sound copies of `findings`, by file name.
std::vector<std::string> sound_backup_names(const std::vector<SettingsFinding>& findings);
