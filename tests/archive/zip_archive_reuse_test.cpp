#include <gtest/gtest.h>

#include "archive/archive_error.h"
#include "archive/zip_archive.h"
#include "support/folder_tree.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t mib = 1u << 20;

// One package installed into several flavors is extracted once per flavor. A small package keeps
// its files' content after the first extraction; a large one is inflated again each time. Both
// must write the same files every time and refuse a bad entry every time.
struct ReuseRow {
    const char* what;
    std::uint32_t padding;  // the size of one more file, which decides between the two
};

const ReuseRow reuse_rows[] = {{"small package, content kept", 1000},
                               {"large package, inflated each time", 33 * mib}};

class ZipArchiveReuse : public ::testing::TestWithParam<ReuseRow> {};

TEST_P(ZipArchiveReuse, EveryExtractionWritesTheSameFiles) {
    const TempDir scratch;
    const std::string padding(GetParam().padding, 'p');
    const auto archive =
        ZipArchive::open(ZipBuilder()
                             .file("Tavro/Tavro_Mainline.toc", "## Version: 13.74\n")
                             .folder("Tavro/Media")
                             .file("Tavro/core.lua", "print('first')\n")
                             .file("./Tavro/core.lua", "print('second')\n")
                             .file("Tavro/padding.bin", padding)
                             .bytes());
    const std::map<std::string, std::string> expected = {
        {"Tavro", "<folder>"},
        {"Tavro/Tavro_Mainline.toc", "## Version: 13.74\n"},
        {"Tavro/Media", "<folder>"},
        {"Tavro/core.lua", "print('second')\n"},
        {"Tavro/padding.bin", padding}};
    for (const auto* flavor : {"_retail_", "_classic_", "_retail_"}) {
        SCOPED_TRACE(flavor);
        const auto folder = scratch.path() / flavor;
        if (fs::exists(folder / "Tavro/core.lua")) {
            write_file(folder / "Tavro/core.lua", "changed by hand");
        }
        archive->extract_to(folder, "Linux");
        EXPECT_EQ(folder_tree(folder), expected);
    }
}

TEST_P(ZipArchiveReuse, AnEntryLargerThanDeclaredIsRefusedEveryTime) {
    const TempDir scratch;
    const auto archive = ZipArchive::open(ZipBuilder()
                                              .file("a.txt", "a")
                                              .file("big.txt", std::string(GetParam().padding, 'x'))
                                              .declare_size("big.txt", GetParam().padding - 1)
                                              .bytes());
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_THROW(archive->extract_to(scratch.path() / std::to_string(attempt), "Linux"),
                     ArchiveError);
    }
}

// A folder the extraction made is known to hold only what the extraction wrote into it, so what
// stands at a name is not looked at again there; names that collide with the extraction's own
// files and folders must still be refused, as they are in folders that were there before.
TEST(ZipArchiveExtract, NamesThatCollideWithEarlierEntriesAreRefused) {
    struct Row {
        const char* what;
        ZipBuilder archive;
    };
    const Row rows[] = {
        {"a file where an earlier entry made a folder",
         ZipBuilder().folder("Tavro/Media").file("Tavro/Media", "x")},
        {"a file below an earlier file",
         ZipBuilder().file("Tavro/core.lua", "x").file("Tavro/core.lua/inner.lua", "y")},
        {"a folder where an earlier entry wrote a file",
         ZipBuilder().file("Tavro/core.lua", "x").folder("Tavro/core.lua")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const bool folder_was_there : {false, true}) {
            const TempDir scratch;
            if (folder_was_there) {
                fs::create_directories(scratch.path() / "out" / "Tavro");
            }
            EXPECT_THROW(
                ZipArchive::open(row.archive.bytes())->extract_to(scratch.path() / "out", "Linux"),
                ArchiveError);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, ZipArchiveReuse, ::testing::ValuesIn(reuse_rows),
                         [](const auto& info) { return info.index == 0 ? "Small" : "Large"; });

}  // namespace
