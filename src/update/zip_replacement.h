#pragma once

#include <string>

#include "update/replacement.h"

// Extracts the zip `package` into a staging folder inside `target.client_path`, its entry names
// read by the rules of `os`, and puts what it holds in place of the program with install_staged.
// Returns the staging folder, which stays with the journal and the files set aside; after a
// failure it goes, except when the previous program could not be put back whole: then it stays
// with the files that are missing, and the message names it.
std::filesystem::path replace_from_zip(const std::string& package, const ReplacementTarget& target,
                                       const std::string& os);
