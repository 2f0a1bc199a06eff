// config.ini as the program loads it: the bytes decoded, then read tolerating damage. What is
// read is written, read again and written again to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/utf8.h"
#include "core/settings.h"
#include "fuzz_check.h"
#include "platform/platform.h"

namespace {

std::string round_trip(const std::string& written) {
    Settings again;
    const auto problems = again.read(written);
    fuzz::require(problems.empty(), "written settings read back with problems:\n" + written);
    return again.write("\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = fuzz::text_of(data, size);
    const auto text =
        utf8::is_valid(bytes) ? std::string(bytes) : platform::system_text_to_utf8(bytes);
    Settings settings;
    settings.read(text);
    const auto written = settings.write("\n");
    fuzz::require(round_trip(written) == written, "settings change on a round trip:\n" + written);

    // Any value the program stores (a folder name may hold any bytes) survives the file.
    Settings stored;
    stored.set("Main", "path", std::string(bytes));
    const auto value_written = stored.write("\r\n");
    Settings value_read;
    fuzz::require(value_read.read(value_written).empty() &&
                      value_read.get("Main", "path") == std::string(bytes),
                  "a value does not survive the file:\n" + value_written);
    return 0;
}
