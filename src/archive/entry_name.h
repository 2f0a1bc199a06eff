#pragma once

#include <string>
#include <string_view>
#include <vector>

// Names inside an archive or a catalogue are untrusted text. These functions turn them into
// names that stay inside a target folder. `os` is "Windows", "Darwin" or "Linux": only Windows
// treats backslashes as separators and forbids some characters in file names.

// The path components under which the zip entry `name` (UTF-8) is written: split at "/" (on
// Windows also at "\"), a leading drive ("C:") and leading separators dropped, empty, "." and
// ".." components removed. On Windows each of : < > | " ? * becomes "_", trailing dots are
// dropped and components left empty are removed. An empty result names the folder itself.
std::vector<std::string> entry_path_components(std::string_view name, std::string_view os);

// Whether a zip entry's name denotes a folder: it ends in "/" (on Windows also in "\").
bool is_folder_entry_name(std::string_view name, std::string_view os);

// Whether `name` names an entry directly inside a folder: not empty, not "." or "..", and
// holding neither a path separator nor a leading drive (on Windows no colon at all, and no
// trailing dot or blank, which Windows drops).
bool is_plain_name(std::string_view name, std::string_view os);
