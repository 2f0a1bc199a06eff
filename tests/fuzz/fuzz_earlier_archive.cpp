// An earlier day's backup archive, whose central directory the next backup reads with its own
// zip reader (zip64 included). Each entry it lists is compared with a file of the entry's size,
// which inflates the stored data; data found equal must lie inside the archive.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "archive/earlier_archive.h"
#include "fuzz_check.h"

namespace {

void write_file(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    fuzz::require(out.good(), "the scratch file cannot be written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& scratch = fuzz::empty_scratch_folder();
    const auto path = scratch / "earlier.zip";
    const auto file = scratch / "file";
    write_file(path, fuzz::text_of(data, size));
    std::string failure;
    const auto archive = EarlierArchive::open(path, failure);
    if (!archive) {
        fuzz::require(!failure.empty(), "a refused archive gives no reason");
        return 0;
    }
    archive->for_each_entry([&](std::string_view name, const EarlierArchive::Entry& entry) {
        const auto* found = archive->find(name, entry.size, entry.dos_date, entry.dos_time);
        if (found == nullptr || entry.size > (std::uint64_t{1} << 20)) {
            return;
        }
        write_file(file, std::string(static_cast<std::size_t>(entry.size), '\0'));
        if (const auto stored = archive->compare(*found, file)) {
            fuzz::require(stored->size == entry.size &&
                              stored->offset + stored->compressed_size <= size &&
                              stored->offset <= size,
                          "data found equal lies outside the archive");
        }
    });
    return 0;
}
