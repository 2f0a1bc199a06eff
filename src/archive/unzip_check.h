#pragma once

#include <string_view>

// Looks at every entry of a zip archive that another program (the system's unzip) is about to
// extract, and refuses the archive whole, before anything is written, unless every entry would
// land inside `bundle`, a folder at the archive's top level. The rules are those of tar_extract:
// no absolute name, no ".." component, no backslash, no name beyond entry_name_problem's limits
// (under macOS's), no device node, FIFO or socket, no entry behind a symbolic link of the
// archive; and a symbolic link's target must be relative, pass through no other link of the
// archive, and resolve from the link's own folder to a place inside `bundle`. The archive may
// hold at most 50,000 entries expanding to at most 512 MiB. Throws ArchiveError naming the first
// entry refused.
void check_zip_for_unzip(std::string_view bytes, std::string_view bundle);
