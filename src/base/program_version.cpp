#include "base/program_version.h"

// Kept whole in the executable, where scripts/package reads the version the program reports and
// checks it against the version it signs the package as.
extern constexpr char program_version_marker[] = "QuelmClientProgramVersion=" QUELM_PROGRAM_VERSION;

constinit const std::string_view program_version =
    std::string_view(program_version_marker)
        .substr(std::string_view(program_version_marker).find('=') + 1);
