#pragma once

#include <string_view>

// What is wrong with the text of an addon's SavedVariables file, as the game leaves it when it
// was stopped while writing it (a crash, a kill, a full disk). The text is only scanned by a small
// Lua tokenizer of our own: it is never run.
enum class SettingsDamage {
    none,
    empty,             // no statement at all
    skeleton,          // only assignments of empty tables ("TavroDB = {}")
    open_string,       // ends inside a quoted string
    open_long_string,  // ends inside [[ ]] or [==[ ]==]
    open_comment,      // ends inside --[[ ]]
    open_table,        // ends with a table not closed
    open_assignment,   // ends after "=", before the value
    shrunk,            // less than a quarter of a sound backup's copy (compared elsewhere)
};

SettingsDamage settings_damage(std::string_view text);

// Whether the file ends early (one of the open_ kinds).
bool cut_short(SettingsDamage damage);

// What the damage is, in words that follow "The file" ("ends inside a string").
std::string_view damage_text(SettingsDamage damage);
