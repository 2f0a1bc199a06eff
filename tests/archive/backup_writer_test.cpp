/*
 * Tests BackupWriter, which takes files one at a time and writes nothing until commit writes the
 * whole zip archive. Each archive is read back with libzip, Python and unzip to check names,
 * contents, deflate at level nine, times, Unix modes and the UTF-8 flag. Files that cannot be read
 * are reported through the skip callback and left out, while the rest of the archive is still
 * written. These are files refused when added or gone before commit. A failed or never committed
 * writer leaves nothing in the backup folder.
 */
#include "archive/backup_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <random>

#ifdef QUELM_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "archive/archive_error.h"
#include "archive/zip_time.h"
#include "support/sample_text.h"
#include "support/temp_dir.h"
#include "support/zip_inspection.h"

namespace fs = std::filesystem;

namespace {

// This is the zip method number for deflate, as the readers report it.
constexpr int deflated = 8;

// The conversion goes through system_clock, because file_clock's epoch need not be time_t's.
void set_mtime(const fs::path& file, std::time_t time) {
    const auto system = std::chrono::system_clock::from_time_t(time);
    fs::last_write_time(file, std::chrono::file_clock::from_sys(system));
}

// This is one file to archive and the entry it must read back as. `stored` differs from the mtime
// when zip cannot hold that time. For example, 13:45:31 becomes 13:45:30 because zip keeps
// two-second steps, and 1975 becomes 1980-01-01.
struct FileCase {
    std::string entry;
    std::string content;
    fs::perms permissions;
    std::time_t mtime;
    // The date and time the archive must hold: local time, even seconds, 1980 at the earliest.
    std::array<int, 6> stored;
};

// Two letters at random: here zlib's level 9 searches deeper than level 8 and finds more.
std::string two_letter_text(std::size_t bytes) {
    // The fixed seed gives the same text, and so the same compressed sizes, on every run.
    std::mt19937 random(7);
    std::string text;
    for (std::size_t i = 0; i < bytes; ++i) {
        text += static_cast<char>('a' + random() % 2);
    }
    return text;
}

std::vector<FileCase> file_cases() {
    // The cases cover text that levels 8 and 9 compress differently, a large file, a private mode,
    // an empty file, a date before 1980, and a name beyond ASCII.
    return {
        {"World of Warcraft/_retail_/WTF/Account/realm-cache.txt",
         two_letter_text(300000),
         fs::perms(0644),
         local_time(2024, 7, 4, 13, 45, 31),
         {2024, 7, 4, 13, 45, 30}},
        {"World of Warcraft/_retail_/WTF/Account/SavedVariables/Big.lua",
         saved_variables_text(300000, 1),
         fs::perms(0644),
         local_time(2024, 7, 4, 13, 45, 31),
         {2024, 7, 4, 13, 45, 30}},
        {"World of Warcraft/_retail_/WTF/Config.wtf",
         "SET locale \"enUS\"\n",
         fs::perms(0600),
         local_time(2021, 12, 31, 23, 59, 58),
         {2021, 12, 31, 23, 59, 58}},
        {"World of Warcraft/_retail_/WTF/empty.txt",
         "",
         fs::perms(0640),
         local_time(2003, 1, 2, 3, 4, 6),
         {2003, 1, 2, 3, 4, 6}},
        {"World of Warcraft/_retail_/WTF/run.sh",
         "#!/bin/sh\n",
         fs::perms(0755),
         local_time(1975, 6, 15, 12, 0, 0),
         {1980, 1, 1, 0, 0, 0}},
        {"World of Warcraft/_retail_/WTF/Account/Ærøy/Çhâr — ß.lua",
         "x = 1\n",
         fs::perms(0644),
         local_time(2020, 2, 29, 8, 0, 1),
         {2020, 2, 29, 8, 0, 0}},
    };
}

// The size of `content` deflated at `level` by libdeflate, when the writer is built with it: its
// level 9 is deflate at level 9 too, but not always smaller than zlib's (as on two-letter text).
// Nothing otherwise: the writer uses zlib, whose sizes Python reports.
std::optional<std::uint64_t> libdeflate_size(const std::string& content, int level) {
#ifdef QUELM_HAVE_LIBDEFLATE
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    // Sizing the buffer by the library's bound means the output always fits, so the result is
    // never the zero that means no room.
    std::string out(libdeflate_deflate_compress_bound(compressor, content.size()), '\0');
    const auto size = libdeflate_deflate_compress(compressor, content.data(), content.size(),
                                                  out.data(), out.size());
    libdeflate_free_compressor(compressor);
    return size;
#else
    (void)content;
    (void)level;
    // Without libdeflate, callers fall back through value_or to the zlib sizes that Python
    // reports.
    return std::nullopt;
#endif
}

// A byte of 0x80 or more makes a name non-ASCII, and that is exactly when the UTF-8 flag is
// expected.
bool has_non_ascii(const std::string& text) {
    for (const unsigned char c : text) {
        if (c >= 0x80) {
            return true;
        }
    }
    return false;
}

struct Skip {
    fs::path file;
    std::string reason;
};

class BackupWriterTest : public ::testing::Test {
  protected:
    // The callback collects each skip into `skipped`. It captures this, so it must not outlive the
    // fixture.
    BackupWriter::SkipReport recorder() {
        return [this](const fs::path& file, const std::string& reason) {
            skipped.push_back({file, reason});
        };
    }

    // Listing the backup folder shows that no temporary file is left beside the archive.
    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TempDir temp;
    // The archive lies in this folder. Removing the folder is one way the tests make commit fail.
    fs::path out = temp.make_folder("Backups");
    fs::path archive = out / "retail_050325.zip";
    std::vector<Skip> skipped;
};

TEST_F(BackupWriterTest, EveryEntryIsDeflatedAtLevelNineWithItsTimeAndMode) {
    const auto cases = file_cases();
    BackupWriter writer(archive, recorder());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto file = temp.write_file("files/" + std::to_string(i), cases[i].content);
        fs::permissions(file, cases[i].permissions);
        // The time is set after the mode, on the file that add_file is given.
        set_mtime(file, cases[i].mtime);
        ASSERT_TRUE(writer.add_file(file, cases[i].entry));
        // Nothing is written before the end.
        EXPECT_FALSE(fs::exists(archive));
    }
    writer.commit();
    EXPECT_TRUE(skipped.empty());
    EXPECT_EQ(folder_names(), std::vector<std::string>{"retail_050325.zip"});

    ASSERT_EQ(test_zip_with_unzip(archive), 0);
    const auto python = read_zip_with_python(archive);
    for (const auto& [reader, entries] :
         {std::pair{"libzip", read_zip_with_libzip(archive)}, std::pair{"python", python}}) {
        ASSERT_EQ(entries.size(), cases.size()) << reader;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto& entry = entries[i];
            const auto& expected = cases[i];
            SCOPED_TRACE(std::string(reader) + " " + expected.entry);
            EXPECT_EQ(entry.name, expected.entry);
            EXPECT_EQ(entry.content, expected.content);
            EXPECT_EQ(entry.method, deflated);
            EXPECT_EQ(entry.date_time, expected.stored);
            // Creator system 3 puts the file's mode in the high 16 bits of the external
            // attributes. For 0644 that is S_IFREG | 0644, which is 0100644 in octal.
            EXPECT_EQ(entry.creator_system, 3);  // Unix
            EXPECT_EQ(entry.external_attributes >> 16,
                      S_IFREG | static_cast<unsigned>(expected.permissions));
            // Only a reader that reports flag bits also reports the zlib sizes used below.
            if (entry.flag_bits) {
                // Bit 0x800 marks a UTF-8 name. It is expected only on the name with letters
                // beyond ASCII.
                EXPECT_EQ((*entry.flag_bits & 0x800) != 0, has_non_ascii(expected.entry));
                // Bits 1 and 2 read as 0x2 is deflate's maximum-compression option.
                EXPECT_EQ(*entry.flag_bits & 0x6, 0x2) << "deflate option: maximum";
                EXPECT_LE(entry.compressed_size,
                          libdeflate_size(expected.content, 9).value_or(*entry.zlib_level9_size));
            }
        }
    }
    ASSERT_FALSE(python.empty());
    // The two-letter text shrinks further at level 9 than at level 8, so being smaller than level
    // 8's size shows that level 9 was used.
    EXPECT_LT(python[0].compressed_size,
              libdeflate_size(cases[0].content, 8).value_or(*python[0].zlib_level8_size))
        << "compressed as hard as level 9 does, harder than level 8";
}

// Files are deflated in parts of a few megabytes on several threads; a file of several parts is
// still one entry whose data every reader inflates and checks as a whole.
TEST_F(BackupWriterTest, FileOfSeveralPartsIsOneWholeEntry) {
    // The text is 4 MiB plus 12345 bytes, which is 4206649 bytes, so it spans more than one part.
    const auto big = saved_variables_text((std::size_t{4} << 20) + 12345, 11);
    const auto file = temp.write_file("files/Big.lua", big);
    const auto small = temp.write_file("files/small.lua", "x = 1\n");
    BackupWriter writer(archive, recorder());
    ASSERT_TRUE(writer.add_file(file, "WTF/Big.lua"));
    ASSERT_TRUE(writer.add_file(small, "WTF/small.lua"));
    writer.commit();
    ASSERT_EQ(test_zip_with_unzip(archive), 0);
    for (const auto& [reader, entries] : {std::pair{"libzip", read_zip_with_libzip(archive)},
                                          std::pair{"python", read_zip_with_python(archive)}}) {
        SCOPED_TRACE(reader);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].content, big);
        EXPECT_EQ(entries[0].method, deflated);
        // Being under a third of the text's size shows that the parts were deflated, not stored.
        EXPECT_LT(entries[0].compressed_size, big.size() / 3);
        EXPECT_EQ(entries[1].content, "x = 1\n");
    }
}

TEST_F(BackupWriterTest, NameThatIsNotUtf8IsKeptByteForByte) {
    const auto file = temp.write_file("files/a", "a");
    BackupWriter writer(archive, recorder());
    // A lone 0xE9 byte is no UTF-8, so the flag stays clear and the byte goes in unchanged.
    ASSERT_TRUE(writer.add_file(file, "WTF/caf\xe9.lua"));
    writer.commit();
    const auto entries = read_zip_with_python(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(*entries[0].flag_bits & 0x800, 0);
    EXPECT_EQ(entries[0].name, "WTF/caf\xce\x98.lua");  // 0xE9 read as CP437: Θ
}

TEST_F(BackupWriterTest, FilesThatCannotBeReadAreLeftOutAndTheArchiveGoesOn) {
    const auto kept = temp.write_file("files/kept.lua", "kept");
    const auto vanishing = temp.write_file("files/vanishing.lua", "gone");
    const auto also_vanishing = temp.write_file("files/also_vanishing.lua", "gone too");
    const auto dangling = temp.path() / "files/dangling.lua";
    fs::create_symlink(temp.path() / "files/missing", dangling);
    const auto fifo = temp.path() / "files/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    BackupWriter writer(archive, recorder());
    // A dangling link and a FIFO are refused at once, and each is still reported as a skip.
    EXPECT_FALSE(writer.add_file(dangling, "WTF/dangling.lua"));
    EXPECT_FALSE(writer.add_file(fifo, "WTF/fifo"));
    ASSERT_TRUE(writer.add_file(vanishing, "WTF/vanishing.lua"));
    ASSERT_TRUE(writer.add_file(kept, "WTF/kept.lua"));
    ASSERT_TRUE(writer.add_file(also_vanishing, "WTF/also_vanishing.lua"));
    // Gone after the walk found them, before the archive is written.
    fs::remove(vanishing);
    fs::remove(also_vanishing);
    writer.commit();

    std::map<fs::path, std::string> reasons;
    for (const auto& skip : skipped) {
        reasons[skip.file] = skip.reason;
    }
    // There are four skips: the two refused by add_file and the two removed before commit.
    EXPECT_EQ(reasons.size(), 4u);
    EXPECT_EQ(reasons.count(dangling), 1u);
    EXPECT_EQ(reasons[fifo], "not a regular file");
    // The reason for a vanished file carries the system's error text.
    EXPECT_NE(reasons[vanishing].find("No such file"), std::string::npos) << reasons[vanishing];
    EXPECT_EQ(reasons.count(also_vanishing), 1u);

    const auto entries = read_zip_with_libzip(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "WTF/kept.lua");
    EXPECT_EQ(entries[0].content, "kept");
    EXPECT_EQ(test_zip_with_unzip(archive), 0);
    EXPECT_EQ(folder_names(), std::vector<std::string>{"retail_050325.zip"});
}

TEST_F(BackupWriterTest, ArchiveWithoutEntriesIsAValidEmptyZip) {
    const auto vanishing = temp.write_file("files/vanishing.lua", "gone");
    // Both rounds must give an archive that both readers open with no entries: one with nothing
    // added, and one whose only file vanished.
    for (const bool add_one : {false, true}) {
        SCOPED_TRACE(add_one ? "its only file vanished" : "nothing added");
        fs::remove(archive);
        BackupWriter writer(archive, recorder());
        if (add_one) {
            ASSERT_TRUE(writer.add_file(vanishing, "WTF/vanishing.lua"));
            fs::remove(vanishing);
        }
        writer.commit();
        EXPECT_TRUE(read_zip_with_libzip(archive).empty());
        EXPECT_TRUE(read_zip_with_python(archive).empty());
        EXPECT_EQ(folder_names(), std::vector<std::string>{"retail_050325.zip"});
    }
}

TEST_F(BackupWriterTest, FailedArchiveLeavesNothingBehind) {
    const auto file = temp.write_file("files/a.lua", saved_variables_text(1000, 2));
    {
        SCOPED_TRACE("the destination is a folder");
        // A folder at the archive's path makes commit throw, and the folder must stay empty.
        fs::create_directory(archive);
        BackupWriter writer(archive, recorder());
        ASSERT_TRUE(writer.add_file(file, "WTF/a.lua"));
        EXPECT_THROW(writer.commit(), ArchiveError);
        EXPECT_TRUE(fs::is_empty(archive));
        EXPECT_EQ(folder_names(), std::vector<std::string>{"retail_050325.zip"});
        fs::remove(archive);
    }
    {
        SCOPED_TRACE("the backup folder is missing");
        // With the backup folder gone, commit throws and does not create the folder.
        fs::remove(out);
        BackupWriter writer(archive, recorder());
        ASSERT_TRUE(writer.add_file(file, "WTF/a.lua"));
        EXPECT_THROW(writer.commit(), ArchiveError);
        EXPECT_FALSE(fs::exists(out));
        fs::create_directory(out);
    }
    {
        // A writer destroyed without commit writes nothing.
        SCOPED_TRACE("never committed");
        BackupWriter writer(archive, recorder());
        ASSERT_TRUE(writer.add_file(file, "WTF/a.lua"));
    }
    // After all three cases the folder holds no archive and no temporary file.
    EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
