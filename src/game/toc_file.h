#pragma once

#include <optional>
#include <string_view>

#include "base/version.h"

// Reading an addon's version from the text of its table-of-contents (TOC) file.
namespace toc_file {

// The TOC file's name pattern, matched in the addon's folder.
inline constexpr std::string_view name_pattern = "*Mainline.toc";

// The version of the first line that begins with "## Version:" (exactly, from the line's first
// character; a byte-order mark before it counts as text). Lines end at LF, CR or CR LF. The
// version is the first run of digits and dots after the prefix, so "v13.74" gives 13.74 and
// "1.2-beta" gives 1.2. Nothing when the text has no version line, the line has no such run,
// or the run is no valid version ("..", "1..2").
std::optional<Version> version_of(std::string_view text);

}  // namespace toc_file
