#include "archive/deflate_pipeline.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <thread>

#include "archive/compression_pool.h"
#include "archive/raw_deflate.h"
#include "support/raw_inflate.h"
#include "support/sample_text.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A file as the writer takes it: its parts in order, joined.
struct TakenFile {
    std::string stream;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::optional<std::string> failure;
};

TakenFile take_file(DeflatePipeline& pipeline, std::size_t index) {
    TakenFile file;
    for (;;) {
        const auto part = pipeline.take(index, file.size);
        if (part->failure) {
            file.failure = part->failure;
            return file;
        }
        file.stream += part->data;
        file.crc = raw_deflate::crc32_combine(file.crc, part->crc, part->size);
        file.size += part->size;
        if (part->last) {
            return file;
        }
    }
}

void expect_holds(const TakenFile& taken, const std::string& content) {
    ASSERT_FALSE(taken.failure) << *taken.failure;
    EXPECT_EQ(inflate_raw(taken.stream), content);
    EXPECT_EQ(taken.size, content.size());
    EXPECT_EQ(taken.crc, raw_deflate::crc32(0, content));
}

// Small parts, so that a few kilobytes span many of them and the look-ahead limits bite. The
// files are written just before they are read: they are taken without waiting for them to settle.
constexpr DeflatePipeline::Limits small_parts{1024, 4096, 3, std::chrono::nanoseconds(0)};

class DeflatePipelineTest : public ::testing::Test {
  protected:
    fs::path write(const std::string& name, const std::string& content) {
        return temp.write_file(name, content);
    }

    TempDir temp;
    CompressionPool pool{2};
};

TEST_F(DeflatePipelineTest, FilesAreTakenWholeWhateverTheirSize) {
    std::vector<std::string> contents;
    std::vector<DeflatePipeline::File> files;
    for (const std::size_t size : {0, 1, 19, 1023, 1024, 1025, 2048, 5 * 1024 + 7, 20000}) {
        contents.push_back(saved_variables_text(size, static_cast<unsigned>(size)).substr(0, size));
        files.push_back({write(std::to_string(size), contents.back()), contents.back().size()});
    }
    DeflatePipeline pipeline(files, pool, small_parts);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(contents[i].size());
        expect_holds(take_file(pipeline, i), contents[i]);
    }
}

TEST_F(DeflatePipelineTest, FilesAreReadAsTheyAreWhenTheirTurnComes) {
    const auto grown = saved_variables_text(6000, 1);
    const auto shrunk = saved_variables_text(1500, 2);
    const auto steady = saved_variables_text(3000, 3);
    // Found with other sizes than they have when they are read.
    DeflatePipeline pipeline({{write("grown", grown), 1000},
                              {write("shrunk", shrunk), 5000},
                              {temp.path() / "gone", 3000},
                              {write("steady", steady), steady.size()}},
                             pool, small_parts);
    expect_holds(take_file(pipeline, 0), grown);
    expect_holds(take_file(pipeline, 1), shrunk);
    const auto gone = take_file(pipeline, 2);
    ASSERT_TRUE(gone.failure);
    EXPECT_NE(gone.failure->find("cannot open: "), std::string::npos) << *gone.failure;
    expect_holds(take_file(pipeline, 3), steady);
}

TEST_F(DeflatePipelineTest, FilesLeftOutOrLeftEarlyDoNotDisturbTheNext) {
    const auto first = saved_variables_text(9000, 4);
    const auto skipped = saved_variables_text(9000, 5);
    const auto last = saved_variables_text(4000, 6);
    DeflatePipeline pipeline({{write("first", first), first.size()},
                              {write("skipped", skipped), skipped.size()},
                              {write("last", last), last.size()}},
                             pool, small_parts);
    // The writer gives up on the first file after one part and never reads the second.
    EXPECT_FALSE(pipeline.take(0, 0)->last);
    expect_holds(take_file(pipeline, 2), last);
}

}  // namespace

namespace {

// A file saved while its parts are read: in place, its parts may mix two versions and it is
// reported changed; renamed over, its parts come whole from the file opened, and it is reported
// replaced so that the newer one can be read.
TEST_F(DeflatePipelineTest, FileSavedBetweenItsPartsIsReportedWithItsLastPart) {
    const auto old_version = saved_variables_text(5000, 7);
    const auto new_version = saved_variables_text(5000, 8);
    for (const bool in_place : {true, false}) {
        SCOPED_TRACE(in_place ? "in place" : "renamed over");
        const auto file = write(in_place ? "in-place" : "renamed", old_version);
        // One part ahead at a time, so that the later parts are read after the save.
        DeflatePipeline pipeline({{file, old_version.size()}}, pool,
                                 {1024, 1024, 1, std::chrono::nanoseconds(0)});
        const auto first = pipeline.take(0, 0);
        ASSERT_FALSE(first->failure);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (in_place) {
            std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(2048);
            out << new_version.substr(2048);
        } else {
            const auto next = write("next", new_version);
            fs::rename(next, file);
        }
        TakenFile taken;
        taken.stream = first->data;
        taken.crc = first->crc;
        taken.size = first->size;
        std::shared_ptr<const DeflatedPart> part = first;
        while (!part->last && !part->failure) {
            part = pipeline.take(0, taken.size);
            taken.stream += part->data;
            taken.crc = raw_deflate::crc32_combine(taken.crc, part->crc, part->size);
            taken.size += part->size;
        }
        if (in_place) {
            EXPECT_TRUE(part->changed);
            EXPECT_EQ(part->failure.value_or(""), "changed while it was read");
        } else {
            EXPECT_FALSE(part->changed);
            EXPECT_TRUE(part->replaced);
            expect_holds(taken, old_version);
            pipeline.restart(0);
            expect_holds(take_file(pipeline, 0), new_version);
        }
    }
}

}  // namespace
