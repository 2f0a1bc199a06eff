#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

// What the fuzz targets share: a failed check ends the run as libFuzzer's finding, and the
// targets that write files get a folder of their own, emptied for every input.
namespace fuzz {

// Aborts with `what` on standard error when `holds` is false.
void require(bool holds, std::string_view what);

// The input as text.
inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// An empty folder of this process under the temporary folder, the same one on every call.
const std::filesystem::path& empty_scratch_folder();

// Checks that nothing under `root` leads out of it: every entry lies below it and every
// symbolic link resolves to a place inside `inside` (itself inside `root`).
void require_all_inside(const std::filesystem::path& root, const std::filesystem::path& inside);

}  // namespace fuzz
