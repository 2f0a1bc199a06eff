#pragma once

#include <filesystem>

#include "update/replacement.h"

// Puts back the program that an update replaced, once the new version has shown that it cannot
// start: `staging` is the update's staging folder, kept with its journal after the replacement
// (replace_on_windows, replace_on_macos). Every file the update replaced goes back, every file and
// folder it added goes, and the previous executable, at its leftover path, takes its place again
// last of all; the new executable is kept at "<executable>.failed".
//
// The undo goes through a journal of its own, in a new staging folder that first takes in the
// update's: a process killed during it leaves either the previous program whole, or the new
// version whole, which the next start keeps (its folder is removed with the undo's). Throws
// ReplacementError with the new version left in place, IncompleteRestoreError as
// SwapJournal::run does.
void roll_back_update(const std::filesystem::path& staging, const ReplacementTarget& target);
