// The Linux self-update package: a tar archive, maybe compressed. Nothing may land outside the
// folder, and no link lead out of it, whether the archive is accepted or fails while writing.
#include <cstddef>
#include <cstdint>

#include "archive/archive_error.h"
#include "archive/tar_extract.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& scratch = fuzz::empty_scratch_folder();
    const auto folder = scratch / "staging";
    // Smaller limits than a real package's keep each run quick; the checks are the same.
    const TarLimits limits{std::uint64_t{8} << 20, 2'000};
    try {
        tar_extract(fuzz::text_of(data, size), folder, limits);
    } catch (const ArchiveError&) {
    }
    fuzz::require_all_inside(scratch, folder);
    return 0;
}
