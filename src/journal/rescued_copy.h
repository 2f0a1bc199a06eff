#pragma once

#include <filesystem>
#include <string>

#include "journal/swap_journal.h"

// Moves `copy`, a previous copy of `name` that could not be put back, to a free name in `parent`
// that nothing removes: ".quelm-rescued-<name>-<date>", then "-2", "-3"... Hidden, and named so
// that the game never loads it as an addon. Returns where the copy lies afterwards, `copy` itself
// when it could not be moved (logged at ERROR).
std::filesystem::path rescue_copy(const std::filesystem::path& copy,
                                  const std::filesystem::path& parent, const std::string& name,
                                  const MoveFile& move);
