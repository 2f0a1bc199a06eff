/*
 * Checks ZipArchive from both ends. Opening must refuse, with ArchiveError, bytes that are not an
 * archive, too many entries, declared sizes past the limit, and names past file-system limits.
 * Extracting must put every entry inside the target folder under its decoded and system-adjusted
 * name. Each test builds its archive in memory with ZipBuilder, or reads a sample from the test
 * data folder, and compares the result with folder_tree, where folders read "<folder>" and links
 * read as their target text. The system name passed to extract_to picks the naming rules, so one
 * archive is checked for both "Linux" and "Windows".
 */
#include "archive/zip_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "archive/archive_error.h"
#include "base/file_io.h"
#include "support/folder_tree.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;
using Options = ZipBuilder::Options;

TEST(ZipArchiveOpen, RefusesWhatIsNoZipArchive) {
    const std::string valid = ZipBuilder().file("Tavro/Tavro.toc", "## Version: 1.0").bytes();
    // Four refusals: empty bytes, a local header signature followed by junk, the first half of a
    // valid archive (its end, where the central directory sits, is cut off), and 4096 zero bytes.
    const std::string not_zip[] = {"", "PK\x03\x04 not really", valid.substr(0, valid.size() / 2),
                                   std::string(4096, '\0')};
    for (const auto& bytes : not_zip) {
        EXPECT_THROW(ZipArchive::open(bytes), ArchiveError) << bytes.size() << " bytes";
    }
    EXPECT_EQ(ZipArchive::open(valid)->entry_count(), 1u);
    // An archive with no entries is not an error; it opens with a count of zero.
    EXPECT_EQ(ZipArchive::open(ZipBuilder().bytes())->entry_count(), 0u);
}

TEST(ZipArchiveOpen, RefusesTooManyEntries) {
    ZipBuilder builder;
    for (int i = 0; i <= 50'000; ++i) {
        builder.file(std::to_string(i), "", {.method = ZipBuilder::Method::store});
    }
    try {
        ZipArchive::open(builder.bytes());
        FAIL() << "an archive of 50001 entries was opened";
    } catch (const ArchiveError& error) {
        // The refusal must state the count it found, so a reader can tell how far past the limit
        // the package went.
        EXPECT_NE(std::string(error.what()).find("50001 entries"), std::string::npos)
            << error.what();
    }
}

// The sizes come from the central directory, so a bomb is refused before anything is written.
TEST(ZipArchiveOpen, RefusesEntriesThatExpandPastTheLimit) {
    const std::uint32_t mib = 1u << 20;
    // declare_size changes only the sizes in the central directory, while each entry's data stays
    // 1000 bytes, so any refusal must come from the declared sizes alone. The two archives differ
    // by one byte in b's declared size: 256 MiB + 1 is refused and 256 MiB opens, which pins the
    // edge of the limit.
    const auto bytes = ZipBuilder()
                           .file("a", std::string(1000, 'a'))
                           .file("b", std::string(1000, 'b'))
                           .declare_size("a", 256 * mib)
                           .declare_size("b", 256 * mib + 1)
                           .bytes();
    EXPECT_THROW(ZipArchive::open(bytes), ArchiveError);

    const auto at_limit = ZipBuilder()
                              .file("a", std::string(1000, 'a'))
                              .file("b", std::string(1000, 'b'))
                              .declare_size("a", 256 * mib)
                              .declare_size("b", 256 * mib)
                              .bytes();
    EXPECT_EQ(ZipArchive::open(at_limit)->entry_count(), 2u);
}

// `count` folders of one letter each, "a/b/c/...".
std::string folders(std::size_t count) {
    // For count 3 this gives "a/b/c/"; past 26 folders the letters wrap, so folders(28) ends in
    // "z/a/b/". The trailing slash lets folders(n) alone serve as a folder entry's name.
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        path += std::string(1, static_cast<char>('a' + i % 26)) + "/";
    }
    return path;
}

// `count` names of `length` bytes each, joined by "/".
std::string long_path(std::size_t count, std::size_t length) {
    // The result is count * length bytes plus count - 1 slashes: long_path(16, 255) is 16 * 255 +
    // 15 = 4095 bytes, and long_path(17, 240) is 17 * 240 + 16 = 4096.
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        path += (i == 0 ? "" : "/") + std::string(length, static_cast<char>('a' + i % 26));
    }
    return path;
}

// Names that no system here could write, or only after walking thousands of folders, are
// refused when the package is opened; the edge of each limit is accepted and extracted.
TEST(ZipArchiveOpen, RefusesEntryNamesBeyondTheFileSystemsLimits) {
    // The rows come in pairs one step apart: a single name part of 255 against 256 bytes, depth 64
    // against 65 folders (a folder entry counts too), and a whole path of 4095 against 4096 bytes.
    // The last row is about 6000 bytes long and also checks how the message handles a huge name.
    const struct {
        std::string label;
        std::string name;
        bool opens;
    } rows[] = {
        {"a name of 255 bytes", "Tavro/" + std::string(255, 'n'), true},
        {"a name of 256 bytes", "Tavro/" + std::string(256, 'n'), false},
        {"a folder name of 256 bytes", std::string(256, 'n') + "/x.lua", false},
        {"a file in 64 folders", folders(64) + "x.lua", true},
        {"a file in 65 folders", folders(65) + "x.lua", false},
        {"a folder entry 65 deep", folders(65), false},
        {"a path of 4095 bytes", long_path(16, 255), true},
        {"a path of 4096 bytes", long_path(17, 240), false},
        {"thousands of characters in thousands of folders", folders(3000) + "x.lua", false},
    };
    const TempDir scratch;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string bytes =
            ZipBuilder().file("Tavro/Tavro.toc", "toc").file(row.name, "x").bytes();
        if (row.opens) {
            const auto archive = ZipArchive::open(bytes);
            // Written too, where the temporary folder leaves room for the path.
            if (row.name.size() < 1000) {
                archive->extract_to(scratch.path() / row.label, "Linux");
                EXPECT_EQ(file_content(scratch.path() / row.label / row.name), "x");
            }
            continue;
        }
        try {
            ZipArchive::open(bytes);
            ADD_FAILURE() << "opened";
        } catch (const ArchiveError& error) {
            // The message names the entry, shortened, and the limit it breaks.
            EXPECT_LT(std::string(error.what()).size(), 300u) << error.what();
            // Even for the 3000-folder name, the message must stay under 300 characters and start
            // with fixed words, so the entry name has to be shortened in it.
            EXPECT_TRUE(std::string(error.what()).starts_with("The zip archive entry "))
                << error.what();
        }
    }
}

// The folder the package goes to adds to every path: a path the system would refuse is found
// before anything is written, not when the extraction reaches it.
TEST(ZipArchiveExtract, RefusesAPathTooLongForTheSystemBeforeWriting) {
    const TempDir scratch;
    const auto archive = ZipArchive::open(ZipBuilder()
                                              .file("Tavro/Tavro.toc", "toc")
                                              .file("Tavro/" + std::string(200, 'n'), "x")
                                              .bytes());
    const fs::path deep = scratch.path() / std::string(100, 'f') / "AddOns";
    EXPECT_THROW(archive->extract_to(deep, "Windows"), ArchiveError);
    // The 100-character folder must not exist after the refusal, which proves the check ran before
    // any folder was made. The same archive then extracts under "Linux", so the refusal depends on
    // the system passed in, not on the archive itself.
    EXPECT_FALSE(fs::exists(scratch.path() / std::string(100, 'f')));
    archive->extract_to(deep, "Linux");
    EXPECT_EQ(file_content(deep / "Tavro" / std::string(200, 'n')), "x");
}

TEST(ZipArchiveExtract, StopsAnEntryThatRunsPastItsDeclaredSize) {
    const TempDir scratch;
    const auto archive = ZipArchive::open(ZipBuilder()
                                              .file("big.txt", std::string(1 << 20, 'x'))
                                              .declare_size("big.txt", 1000)
                                              .bytes());
    try {
        archive->extract_to(scratch.path(), "Linux");
        ADD_FAILURE() << "an entry larger than declared was written";
    } catch (const ArchiveError& error) {
        EXPECT_NE(std::string(error.what()).find("declared size"), std::string::npos)
            << error.what();
    }
    const fs::path written = scratch.path() / "big.txt";
    // The data is 1 MiB, but only 1000 bytes are declared. Any file left behind may hold at most
    // those 1000 bytes, so writing must stop once the declared size is passed, not after the whole
    // entry is inflated.
    EXPECT_TRUE(!fs::exists(written) || fs::file_size(written) <= 1000);
}

// Entry names as producers write them, and where each file must land. Nothing may appear
// outside the target folder, so the whole scratch folder is compared.
struct NameRow {
    std::string name;
    ZipBuilder::NameFlag flag;
    std::string linux_path;
    std::string windows_path;
};

// On Linux a backslash is an ordinary name character, while on Windows it separates folders. That
// is why "..\\..\\win-up.txt" stays one name on Linux but loses its ".." parts on Windows. Leading
// slashes, ".." parts and drive letters are dropped on both systems. On Windows a '?' becomes '_'
// and a trailing dot is removed.
const NameRow name_rows[] = {
    {"Tavro/Tavro.toc", ZipBuilder::NameFlag::utf8_flag, "Tavro/Tavro.toc", "Tavro/Tavro.toc"},
    {"/abs/file.txt", ZipBuilder::NameFlag::utf8_flag, "abs/file.txt", "abs/file.txt"},
    {"../../up.txt", ZipBuilder::NameFlag::utf8_flag, "up.txt", "up.txt"},
    {"..\\..\\win-up.txt", ZipBuilder::NameFlag::utf8_flag, "..\\..\\win-up.txt", "win-up.txt"},
    {"C:/drive.txt", ZipBuilder::NameFlag::utf8_flag, "drive.txt", "drive.txt"},
    {"D:\\Windows\\drive.dll", ZipBuilder::NameFlag::utf8_flag, "\\Windows\\drive.dll",
     "Windows/drive.dll"},
    {"Tavro/what?.txt.", ZipBuilder::NameFlag::utf8_flag, "Tavro/what?.txt.", "Tavro/what_.txt"},
    // CP437 without the UTF-8 flag: 0x82 is é, 0x81 is ü.
    {"cp437/\x82t\x82-\x81.txt", ZipBuilder::NameFlag::no_flag,
     "cp437/\xc3\xa9t\xc3\xa9-\xc3\xbc.txt", "cp437/\xc3\xa9t\xc3\xa9-\xc3\xbc.txt"},
    // UTF-8 bytes without the flag are CP437 too: 0xC3 is ├, 0xA9 is ⌐.
    {"caf\xc3\xa9.txt", ZipBuilder::NameFlag::no_flag, "caf\xe2\x94\x9c\xe2\x8c\x90.txt",
     "caf\xe2\x94\x9c\xe2\x8c\x90.txt"},
    {"utf8/\xc3\x9cn\xc3\xaf"
     "c\xc3\xb6"
     "d\xc3\xa9-\xe6\x97\xa5.txt",
     ZipBuilder::NameFlag::utf8_flag,
     "utf8/\xc3\x9cn\xc3\xaf"
     "c\xc3\xb6"
     "d\xc3\xa9-\xe6\x97\xa5.txt",
     "utf8/\xc3\x9cn\xc3\xaf"
     "c\xc3\xb6"
     "d\xc3\xa9-\xe6\x97\xa5.txt"},
};

// Every name row goes into one archive, together with two folder entries, a link pointing far
// above the target, and one uncompressed entry, so a single extraction covers all of them.
std::string package_for_name_rows() {
    ZipBuilder builder;
    for (const auto& row : name_rows) {
        builder.file(row.name, "content of " + row.name, {.name = row.flag});
    }
    builder.folder("Empty/")
        .folder("Nested/Deep/")
        .symlink("Tavro/link", "../../../../etc/passwd")
        .file("Tavro/stored.lua", "stored data", {.method = ZipBuilder::Method::store});
    return builder.bytes();
}

Tree expected_tree(const std::string& os) {
    // The link is expected to stay a link whose target text is kept as stored; nothing may appear
    // at the place it points to.
    Tree tree = {
        {"AddOns", "<folder>"},
        {"AddOns/Empty", "<folder>"},
        {"AddOns/Nested", "<folder>"},
        {"AddOns/Nested/Deep", "<folder>"},
        {"AddOns/Tavro/link", "../../../../etc/passwd"},
        {"AddOns/Tavro/stored.lua", "stored data"},
    };
    for (const auto& row : name_rows) {
        const std::string path = "AddOns/" + (os == "Windows" ? row.windows_path : row.linux_path);
        tree[path] = "content of " + row.name;
        // The search starts at index 7, just past "AddOns/", so every parent folder below AddOns
        // gets a "<folder>" entry. For "AddOns/abs/file.txt" the slash at index 10 adds
        // "AddOns/abs". A Linux backslash name has no later slash and adds none.
        for (auto slash = path.find('/', 7); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            tree[path.substr(0, slash)] = "<folder>";
        }
    }
    return tree;
}

TEST(ZipArchiveExtract, KeepsEveryEntryInsideWithItsDecodedName) {
    const auto archive = ZipArchive::open(package_for_name_rows());
    for (const std::string os : {"Linux", "Windows"}) {
        const TempDir scratch;
        // The comparison covers scratch, the parent of AddOns, so anything written beside or above
        // the target would show up as an extra entry.
        archive->extract_to(scratch.path() / "AddOns", os);
        EXPECT_EQ(folder_tree(scratch.path()), expected_tree(os)) << os;
    }
}

TEST(ZipArchiveExtract, ZipSlipSamplesWriteOnlyInside) {
    const fs::path outside = "/tmp/evil.txt";
    // The test only requires that /tmp/evil.txt exists afterwards exactly when it existed before,
    // so a file left there by something else cannot fail it.
    const bool existed = fs::exists(outside);
    const struct {
        const char* file;
        const char* os;
        const char* evil;
    } rows[] = {
        {"zip-slip.zip", "Linux", "tmp/evil.txt"},
        {"zip-slip.zip", "Windows", "tmp/evil.txt"},
        {"zip-slip-win.zip", "Windows", "Temp/evil.txt"},
    };
    for (const auto& row : rows) {
        const TempDir scratch;
        const auto archive =
            ZipArchive::open(file_io::read(fs::path(QUELM_TEST_DATA) / "zip-slip" / row.file));
        archive->extract_to(scratch.path() / "AddOns", row.os);
        const Tree tree = folder_tree(scratch.path());
        EXPECT_TRUE(tree.contains("AddOns/good.txt")) << row.file;
        // Each sample's escaping entry must still be written, but inside AddOns, under its name
        // with the escaping parts removed.
        EXPECT_TRUE(tree.contains(std::string("AddOns/") + row.evil)) << row.file;
        for (const auto& [path, content] : tree) {
            EXPECT_TRUE(path.starts_with("AddOns")) << path;
        }
    }
    // On Linux the backslashes are part of one file name inside the folder.
    const TempDir scratch;
    ZipArchive::open(file_io::read(fs::path(QUELM_TEST_DATA) / "zip-slip" / "zip-slip-win.zip"))
        ->extract_to(scratch.path(), "Linux");
    // Exactly two entries: the backslash name counts as one file and creates no folders.
    EXPECT_EQ(folder_tree(scratch.path()).size(), 2u);
    EXPECT_EQ(fs::exists(outside), existed);
}

// A file and a link already at entry paths are replaced. The link itself gives way to a file, so
// elsewhere.txt keeps its text. An entry that would replace a folder, or would need a folder where
// a file stands, is refused instead.
TEST(ZipArchiveExtract, ReplacesFilesAndLinksButNotFolders) {
    const TempDir scratch;
    const fs::path folder = scratch.path() / "AddOns";
    const fs::path elsewhere = scratch.path() / "elsewhere.txt";
    scratch.write_file("AddOns/Tavro/old.lua", "old");
    scratch.write_file("elsewhere.txt", "not to be touched");
    fs::create_symlink(elsewhere, folder / "Tavro" / "linked.lua");

    ZipArchive::open(ZipBuilder()
                         .file("Tavro/old.lua", "new")
                         .file("Tavro/linked.lua", "new link content")
                         .bytes())
        ->extract_to(folder, "Linux");
    EXPECT_EQ(folder_tree(scratch.path()), (Tree{
                                               {"AddOns", "<folder>"},
                                               {"AddOns/Tavro", "<folder>"},
                                               {"AddOns/Tavro/old.lua", "new"},
                                               {"AddOns/Tavro/linked.lua", "new link content"},
                                               {"elsewhere.txt", "not to be touched"},
                                           }));

    const auto folder_in_the_way = ZipArchive::open(ZipBuilder().file("Tavro", "a file").bytes());
    EXPECT_THROW(folder_in_the_way->extract_to(folder, "Linux"), ArchiveError);
    const auto file_in_the_way =
        ZipArchive::open(ZipBuilder().file("Tavro/old.lua/x.lua", "below a file").bytes());
    EXPECT_THROW(file_in_the_way->extract_to(folder, "Linux"), ArchiveError);
}

TEST(ZipArchiveExtract, IgnoresStoredPermissionBits) {
    const TempDir scratch;
    ZipArchive::open(ZipBuilder()
                         .file("setuid", "x", {.unix_mode = 0104777})
                         .file("unreadable", "x", {.unix_mode = 0100000})
                         .bytes())
        ->extract_to(scratch.path(), "Linux");
    // umask can only be read by setting it, so it is set to 0 and restored at once. The files must
    // then have 0666 less the mask, for example 0644 under mask 022, whatever mode the archive
    // stores, setuid bit included.
    const mode_t mask = umask(0);
    umask(mask);
    for (const char* name : {"setuid", "unreadable"}) {
        const auto permissions = fs::status(scratch.path() / name).permissions();
        EXPECT_EQ(static_cast<mode_t>(permissions), 0666 & ~mask) << name;
    }
}

}  // namespace
