/*
 * Shared checks for the fuzz targets: require aborts so libFuzzer records the input as a finding,
 * empty_scratch_folder gives each process one folder named by its pid and empties it on every
 * call, and require_all_inside walks a written tree to check that no entry or link leaves it.
 */
#include "fuzz_check.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace fuzz {
namespace {

bool lies_within(const fs::path& path, const fs::path& folder) {
    const auto relative = path.lexically_relative(folder);
    // An empty result means no relative path exists; otherwise /t/x/y against /t/x gives "y"
    // (inside), while /t/z gives "../z" (outside).
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

void require(bool holds, std::string_view what) {
    if (!holds) {
        std::fprintf(stderr, "check failed: %.*s\n", static_cast<int>(what.size()), what.data());
        std::abort();
    }
}

const fs::path& empty_scratch_folder() {
    static const fs::path folder =
        fs::temp_directory_path() / ("quelm-fuzz-" + std::to_string(::getpid()));
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);
    require(!error, "the scratch folder cannot be made");
    return folder;
}

void require_all_inside(const fs::path& root, const fs::path& inside) {
    const auto canonical_root = fs::canonical(root);
    const auto canonical_inside = fs::weakly_canonical(inside);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // The parent is resolved rather than the entry, so links are not followed here; their
        // targets are checked below.
        require(lies_within(fs::weakly_canonical(entry.path().parent_path()), canonical_root),
                "an entry was written outside its folder: " + entry.path().string());
        if (entry.is_symlink()) {
            // A loop of links leads nowhere, so it cannot lead out either.
            std::error_code loop;
            const auto target = fs::weakly_canonical(entry.path(), loop);
            require(loop || lies_within(target, canonical_inside),
                    "a symbolic link leads outside: " + entry.path().string());
        }
    }
}

}  // namespace fuzz
