// An addon package from the service: opened (the checks on its directory and names) and, when
// accepted, extracted; nothing may land outside the folder, whatever the outcome.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive_error.h"
#include "archive/zip_archive.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::shared_ptr<const ZipArchive> archive;
    try {
        archive = ZipArchive::open(std::string(fuzz::text_of(data, size)));
    } catch (const ArchiveError&) {
        return 0;
    }
    fuzz::require(size > 0, "an empty package is accepted");
    const auto& scratch = fuzz::empty_scratch_folder();
    const auto folder = scratch / "AddOns";
    std::filesystem::create_directory(folder);
    try {
        archive->extract_to(folder, "Linux");
    } catch (const ArchiveError&) {
    }
    fuzz::require_all_inside(scratch, folder);
    return 0;
}
