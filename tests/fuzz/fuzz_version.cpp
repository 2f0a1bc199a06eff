// Version texts from the catalogue and the self-update's answers.
#include <cstddef>
#include <cstdint>

#include "base/version.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Input that does not parse ends the run; any version that does parse must survive being
    // written.
    const auto version = Version::parse(fuzz::text_of(data, size));
    if (!version) {
        return 0;
    }
    const auto text = version->to_string();
    const auto again = Version::parse(text);
    fuzz::require(again.has_value(), "a written version does not read back: " + text);
    // The tag is compared separately, in addition to ==.
    fuzz::require(*again == *version && again->tag() == version->tag(),
                  "a version read back differs: " + text);
    // Writing the version again gives the same text, so each version has a single written form.
    fuzz::require(again->to_string() == text, "a version is written two ways: " + text);
    fuzz::require(!version->display().empty(), "a version has no display form");
    return 0;
}
