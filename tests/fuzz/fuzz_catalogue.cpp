// The catalogue service's answer. An accepted answer is written back as JSON and read again.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

#include "core/catalogue.h"
#include "fuzz_check.h"

namespace {

nlohmann::json written(const Catalogue& catalogue) {
    auto answer = nlohmann::json::array();
    for (const auto& [name, entry] : catalogue.entries) {
        answer.push_back({{"version", entry.version.to_string()},
                          {"url", entry.download_url},
                          {"directories", entry.directories}});
    }
    return answer;
}

bool same(const CatalogueEntry& a, const CatalogueEntry& b) {
    return a.version == b.version && a.version.tag() == b.version.tag() &&
           a.download_url == b.download_url && a.directories == b.directories;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Catalogue catalogue;
    try {
        catalogue = parse_catalogue(fuzz::text_of(data, size));
    } catch (const CatalogueError&) {
        return 0;
    }
    fuzz::require(
        catalogue.entries.size() == 2 && catalogue.contains("Tavro") && catalogue.contains("Quelm"),
        "an accepted catalogue lacks an addon");
    // Texts that are not UTF-8 cannot be written as JSON; the reader refuses them.
    const auto text = written(catalogue).dump();
    const auto again = parse_catalogue(text);
    for (const auto& [name, entry] : catalogue.entries) {
        fuzz::require(same(again.at(name), entry), "a catalogue entry reads back changed: " + text);
    }
    return 0;
}
