// The macOS package, looked at before the system's unzip extracts it: an accepted package names
// nothing outside the folder unzip extracts into.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/archive_error.h"
#include "archive/unzip_check.h"
#include "fuzz_check.h"

namespace {

// Returns true when any '/'-separated part is exactly "..", so "a/../b" climbs and "a..b" does
// not. Looping up to start == size also checks an empty last part, and npos from find is capped at
// the size.
bool climbs_out(std::string_view name) {
    for (std::size_t start = 0; start <= name.size();) {
        const auto end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = fuzz::text_of(data, size);
    try {
        // A refused package ends the run, so only accepted ones are held to the checks below.
        check_zip_for_unzip(bytes, "Quelm Client.app");
    } catch (const ArchiveError&) {
        return 0;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    // With ZIP_CHECKCONS libzip runs its own consistency checks, so a package accepted by the
    // check must pass these as well.
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    fuzz::require(zip != nullptr, "an accepted package cannot be opened");
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        const std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        fuzz::require(!name.empty() && name.front() != '/' &&
                          name.find('\\') == std::string::npos && !climbs_out(name),
                      "an accepted package names a path outside: " + name);
    }
    // Discards the read-only archive without writing anything; the buffer stays with the fuzzer
    // because the source was made with freep 0.
    zip_discard(zip);
    return 0;
}
