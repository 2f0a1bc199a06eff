/*
 * Exercises tar_extract, which takes an archive's bytes and a target folder, over every
 * compression TarBuilder can produce. It also covers hostile archives, public zip-slip samples, a
 * link planted in the target, input that is no archive, and the TarLimits caps. folder_tree
 * snapshots of the whole temporary folder show that a refusal writes nothing and that success
 * writes only inside the target.
 */
#include "archive/tar_extract.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "archive/archive_error.h"
#include "base/file_io.h"
#include "support/folder_tree.h"
#include "support/tar_builder.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using Compression = TarBuilder::Compression;
using Tree = std::map<std::string, std::string>;

namespace {

TarBuilder sample_package() {
    return TarBuilder()
        .file("quelm-client", "new program", 0755)
        .folder("lib")
        .file("lib/data.txt", "data")
        .symlink("lib/current", "data.txt")
        .symlink("top-link", "lib/data.txt");
}

// In folder_tree output, folders appear as "<folder>" and links as "-> " followed by their target.
const Tree sample_tree = {
    {"quelm-client", "new program"}, {"lib", "<folder>"},
    {"lib/data.txt", "data"},        {"lib/current", "-> data.txt"},
    {"top-link", "-> lib/data.txt"},
};

class TarExtractCompression : public testing::TestWithParam<Compression> {};

TEST_P(TarExtractCompression, ExtractsEveryEntryIntoTheFolder) {
    TempDir temp;
    const fs::path target = temp.path() / "into";
    // No compression is passed to tar_extract, so it is expected to recognise each kind from the
    // bytes alone.
    tar_extract(sample_package().bytes(GetParam()), target);
    EXPECT_EQ(folder_tree(target), sample_tree);
    // The target did not exist before. The one extra entry is the target itself, so nothing landed
    // beside it.
    EXPECT_EQ(folder_tree(temp.path()).size(), sample_tree.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(AllCompressions, TarExtractCompression,
                         testing::Values(Compression::none, Compression::gzip, Compression::bzip2,
                                         Compression::xz));

struct Hostile {
    const char* label;
    TarBuilder archive;
};

class TarExtractHostile : public testing::TestWithParam<Hostile> {};

// Each archive begins with a harmless file: nothing at all may be written, not even that one.
TEST_P(TarExtractHostile, IsRefusedBeforeAnythingIsWritten) {
    TempDir temp;
    const fs::path target = temp.make_folder("into");
    const fs::path outside = temp.make_folder("outside");
    EXPECT_THROW(tar_extract(GetParam().archive.bytes(Compression::gzip), target), ArchiveError);
    EXPECT_EQ(folder_tree(temp.path()), (Tree{{"into", "<folder>"}, {"outside", "<folder>"}}));
}

// `name` inside `count` folders named "d".
std::string in_folders(std::size_t count, const std::string& name) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        path += "d/";
    }
    return path + name;
}

TarBuilder after_good_file() {
    return TarBuilder().file("good.txt", "good");
}

// The label of each case becomes its test name. Hard links are refused even when they point inside
// the archive, and too_deep puts x under 65 folders.
INSTANTIATE_TEST_SUITE_P(
    Entries, TarExtractHostile,
    testing::Values(
        Hostile{"dot_dot", after_good_file().file("../outside/evil", "x")},
        Hostile{"dot_dot_inside", after_good_file().file("a/../../outside/evil", "x")},
        Hostile{"absolute", after_good_file().file("/tmp/quelm-tar-absolute-evil", "x")},
        Hostile{"backslash", after_good_file().file("..\\outside\\evil", "x")},
        Hostile{"link_climbing_out", after_good_file().symlink("link", "../outside")},
        Hostile{"link_deep_climbing_out", after_good_file().symlink("a/b/link", "../../../x")},
        Hostile{"link_absolute", after_good_file().symlink("link", "/etc")},
        Hostile{"write_through_link",
                after_good_file().folder("sub").symlink("link", "sub").file("link/x", "x")},
        Hostile{"hard_link", after_good_file().hardlink("hard", "good.txt")},
        Hostile{"hard_link_outside", after_good_file().hardlink("hard", "/etc/passwd")},
        Hostile{"fifo", after_good_file().fifo("pipe")},
        Hostile{"device", after_good_file().char_device("null")},
        Hostile{"name_too_long", after_good_file().file(std::string(256, 'n'), "x")},
        Hostile{"too_deep", after_good_file().file(in_folders(65, "x"), "x")}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TarExtract, PublicZipSlipSamplesWriteNothingAnywhere) {
    for (const char* sample : {"zip-slip.tar", "zip-slip-win.tar"}) {
        SCOPED_TRACE(sample);
        TempDir temp;
        // The expected count of 4 is exactly a, a/b, a/b/c and a/b/c/into, so a file written at
        // any of these levels would show.
        const fs::path target = temp.make_folder("a/b/c/into");
        // /tmp/evil.txt may already exist, so only a change in whether it exists counts.
        const bool evil_before = fs::exists("/tmp/evil.txt");
        const std::string bytes = file_io::read(fs::path(QUELM_TEST_DATA) / "zip-slip" / sample);
        EXPECT_THROW(tar_extract(bytes, target), ArchiveError);
        EXPECT_EQ(folder_tree(temp.path()).size(), 4u);
        EXPECT_EQ(fs::exists("/tmp/evil.txt"), evil_before);
    }
}

// A link that was in the folder before is replaced by a real folder, never written through.
TEST(TarExtract, NeverWritesThroughALinkAlreadyInTheFolder) {
    TempDir temp;
    const fs::path target = temp.make_folder("into");
    const fs::path outside = temp.make_folder("outside");
    fs::create_directory_symlink(outside, target / "planted");
    // Unlike the hostile cases, this archive is accepted, so the call must not throw.
    tar_extract(TarBuilder().file("planted/evil", "x").bytes(), target);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(folder_tree(target), (Tree{{"planted", "<folder>"}, {"planted/evil", "x"}}));
}

TEST(TarExtract, RefusesWhatIsNoTarArchive) {
    // Half of a valid xz archive gives a stream that breaks off partway.
    const std::string good = sample_package().bytes(Compression::xz);
    const std::map<std::string, std::string> inputs = {
        {"empty", ""},
        {"text", "<html>Not Found</html>"},
        {"truncated", good.substr(0, good.size() / 2)},
    };
    for (const auto& [label, bytes] : inputs) {
        SCOPED_TRACE(label);
        TempDir temp;
        EXPECT_THROW(tar_extract(bytes, temp.path() / "into"), ArchiveError);
    }
}

TEST(TarExtract, RefusesArchivesPastTheLimitsBeforeWriting) {
    // Three entries of five bytes each, 15 bytes in all.
    const std::string three_files =
        TarBuilder().file("a", "12345").file("b", "12345").file("c", "12345").bytes();
    // Each limit is one below the package, 2 entries against 3 and 14 bytes against 15, and the
    // folder must stay empty.
    const std::map<std::string, TarLimits> limits = {
        {"entries", TarLimits{.max_total_bytes = 1000, .max_entries = 2}},
        {"bytes", TarLimits{.max_total_bytes = 14, .max_entries = 10}},
    };
    for (const auto& [label, limit] : limits) {
        SCOPED_TRACE(label);
        TempDir temp;
        EXPECT_THROW(tar_extract(three_files, temp.path(), limit), ArchiveError);
        EXPECT_TRUE(fs::is_empty(temp.path()));
    }
    TempDir temp;
    // Limits equal to the package, 15 bytes and 3 entries, pass, so both caps are inclusive.
    tar_extract(three_files, temp.path(), TarLimits{.max_total_bytes = 15, .max_entries = 3});
    EXPECT_EQ(folder_tree(temp.path()).size(), 3u);
}

}  // namespace
