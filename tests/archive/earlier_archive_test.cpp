#include "archive/earlier_archive.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "support/temp_dir.h"
#include "support/zip_builder.h"

// The memory test measures the process's peak, which a sanitizer's own memory inflates.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELM_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUELM_UNDER_SANITIZER 1
#endif
#endif
#ifndef QUELM_UNDER_SANITIZER
#define QUELM_UNDER_SANITIZER 0
#endif

namespace fs = std::filesystem;

namespace {

// What the reader may cost, its index and buffers together.
constexpr std::uint64_t memory_cap = std::uint64_t{32} << 20;

std::uint64_t status_figure(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key + ":")) {
            return std::stoull(line.substr(key.size() + 1)) * 1024;
        }
    }
    return 0;
}

struct Outcome {
    std::uint64_t peak_growth = 0;  // bytes of resident memory
    std::string failure;
};

// Opens the archive in a child process, whose peak resident memory starts from where it is at
// the fork: how far the peak rose is what the reader cost.
Outcome open_measured(const fs::path& archive) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        throw std::runtime_error("no pipe");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const auto start = status_figure("VmRSS");
        std::string failure;
        const bool opened = EarlierArchive::open(archive, failure) != nullptr;
        const std::string report = std::to_string(status_figure("VmHWM") - start) + "\n" +
                                   (opened ? std::string("opened") : failure);
        (void)!::write(pipe_ends[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string report;
    char buffer[512];
    for (ssize_t count; (count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto line_end = report.find('\n');
    if (!WIFEXITED(status) || line_end == std::string::npos) {
        throw std::runtime_error("the child ended without a report");
    }
    return {std::stoull(report.substr(0, line_end)), report.substr(line_end + 1)};
}

// An archive of `count` entries with names of 100 bytes; no entry has data.
void write_directory_of(const fs::path& file, std::uint32_t count) {
    std::string directory;
    const auto put = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            directory += static_cast<char>((value >> (8 * i)) & 0xff);
        }
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name = "WTF/Account/SavedVariables/" + std::to_string(i);
        name.resize(100, 'x');
        put(0x02014b50, 4);
        put(20, 2);
        put(20, 2);
        put(0, 2);
        put(8, 2);
        put(0, 8);  // time, date, CRC
        put(2, 4);  // compressed size
        put(0, 4);  // size
        put(100, 2);
        put(0, 6);  // extra and comment lengths, disk
        put(0, 6);  // attributes
        put(0, 4);  // header offset
        directory += name;
    }
    write_zip64_directory(file, directory, directory.size(), count);
}

}  // namespace

// Whatever the records claim, the directory costs no more memory than the cap; what does not
// fit is refused, for the backup to compress every file afresh.
TEST(EarlierArchive, ItsDirectoryCostsNoMoreMemoryThanTheCapWhateverItClaims) {
#if QUELM_UNDER_SANITIZER
    GTEST_SKIP() << "a sanitizer's shadow memory and quarantine count in the peak it measures";
#endif
    TempDir temp;
    const std::uint64_t claimed = std::uint64_t{255} << 20;
    const struct {
        const char* label;
        std::function<void(const fs::path&)> write;
    } rows[] = {
        {"255 MiB of nothing claimed, a huge count",
         [&](const fs::path& file) {
             write_zip64_directory(file, {}, claimed, std::uint64_t{1} << 40);
         }},
        {"255 MiB of nothing claimed, as many entries as it could hold",
         [&](const fs::path& file) { write_zip64_directory(file, {}, claimed, claimed / 46); }},
        {"255 MiB of nothing claimed, a thousand entries",
         [&](const fs::path& file) { write_zip64_directory(file, {}, claimed, 1000); }},
        {"a real directory of more entries than the cap holds",
         [&](const fs::path& file) { write_directory_of(file, 150'000); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const auto file = temp.path() / "retail_040325.zip";
        row.write(file);
        const auto outcome = open_measured(file);
        EXPECT_LT(outcome.peak_growth, memory_cap);
        EXPECT_NE(outcome.failure, "opened");
    }
}

TEST(EarlierArchive, ADirectoryWithinTheCapIsRead) {
    TempDir temp;
    const auto file = temp.path() / "retail_040325.zip";
    write_directory_of(file, 20'000);
    const auto outcome = open_measured(file);
    EXPECT_EQ(outcome.failure, "opened");
    std::string failure;
    const auto archive = EarlierArchive::open(file, failure);
    ASSERT_NE(archive, nullptr) << failure;
    std::string name = "WTF/Account/SavedVariables/19999";
    name.resize(100, 'x');
    EXPECT_NE(archive->find(name, 0, 0, 0), nullptr);
}
