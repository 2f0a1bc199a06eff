// An addon's TOC file, read as the installed-version detection reads it.
#include <cstddef>
#include <cstdint>

#include "base/utf8.h"
#include "fuzz_check.h"
#include "game/toc_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = utf8::with_replacement(fuzz::text_of(data, size));
    fuzz::require(utf8::is_valid(text), "the repaired text is not UTF-8");
    const auto version = toc_file::version_of(text);
    if (!version) {
        return 0;
    }
    // The version found is written back as a TOC file of its own and read again.
    const auto written = version->to_string();
    const auto again = toc_file::version_of("## Title: x\r\n## Version: " + written + "\n");
    fuzz::require(again && *again == *version, "a TOC version does not read back: " + written);
    return 0;
}
