#pragma once

#include <cstddef>
#include <optional>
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

// What an entry's name may demand of the file system. Beyond these an entry cannot be written on
// the common systems, and walking thousands of folders deep only holds the window up.
inline constexpr std::size_t max_name_component_bytes = 255;
inline constexpr std::size_t max_entry_folders = 64;

// The longest path `os` accepts, not counting the terminating NUL: Windows 259 (MAX_PATH; the
// program does not opt into longer paths), macOS 1023, Linux 4095 (PATH_MAX).
std::size_t max_path_length(std::string_view os);

// Why the zip or tar entry `name` cannot be written under `os`'s rules, as the end of a sentence
// ("has a name component longer than 255 bytes"); nothing when it keeps the limits: no component
// longer than max_name_component_bytes, no more than max_entry_folders folders to create for it,
// and its path below the target folder no longer than max_path_length(os) bytes.
std::optional<std::string> entry_name_problem(std::string_view name, std::string_view os);

// `name` as a message shows it: cut after about 100 bytes (at a character's start) with "…", so
// that a hostile name cannot flood a log line or a box.
std::string shown_entry_name(std::string_view name);
