#include "archive/deflated_entry_source.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "archive/compression_pool.h"
#include "support/sample_text.h"
#include "support/temp_dir.h"
#include "support/zip_inspection.h"

namespace fs = std::filesystem;

namespace {

// A file's parts are held until its last one is checked, up to the hold limit; beyond it they go
// to libzip as they come. Either way the entry is the whole file.
TEST(DeflatedEntrySource, EntryIsWholeWhetherItsPartsAreHeldOrPassedOn) {
    const TempDir temp;
    const auto content = saved_variables_text(20000, 3);
    const auto file = temp.write_file("Big.lua", content);
    CompressionPool pool(2);
    for (const std::size_t hold : {std::size_t{1}, DeflatedEntrySource::hold_limit}) {
        SCOPED_TRACE(hold);
        const auto archive = temp.path() / ("out" + std::to_string(hold) + ".zip");
        int error = 0;
        zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr);
        DeflatedEntrySource source(file, content.size(), hold);
        zip_source_t* data = source.make_source(zip);
        ASSERT_NE(data, nullptr);
        ASSERT_GE(zip_file_add(zip, "WTF/Big.lua", data, 0), 0);
        // Parts of 1 KiB, two ahead: the file is many parts. Written just before, it is taken
        // without waiting for it to settle.
        DeflatePipeline pipeline({{file, content.size()}}, pool,
                                 {1024, 2048, 2, std::chrono::nanoseconds(0)});
        source.attach(pipeline, 0);
        ASSERT_EQ(zip_close(zip), 0) << source.failure().value_or("");
        const auto entries = read_zip_with_libzip(archive);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].content, content);
        EXPECT_EQ(test_zip_with_unzip(archive), 0);
    }
}

}  // namespace
