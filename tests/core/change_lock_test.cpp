// The change lock between runs of the program (real processes) and between the threads of one.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/file_io.h"
#include "base/log.h"
#include "base/program_version.h"
#include "core/change_lock.h"
#include "core/other_run.h"
#include "platform/platform.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string note_of(const std::string& pid) {
    return "process " + pid + ", Quelm Client " + std::string(program_version);
}

class ChangeLockTest : public testing::Test {
  protected:
    ChangeLockTest() { qlog::init(log_file); }
    ~ChangeLockTest() override { qlog::shutdown(); }

    // Whether another run finds the lock free (it takes it and lets go at once), or held.
    std::optional<bool> other_run_finds_it_free() const {
        const auto status =
            platform::run_program({OtherRun::program(), platform::path_to_utf8(config),
                                   platform::path_to_utf8(dir.path() / "tried"), "try"});
        if (status == 0 || status == 3) {
            return status == 0;
        }
        return std::nullopt;
    }

    bool logged(const std::string& line) const {
        const auto lines = log_lines(log_file);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::string lock_note() const { return file_io::read(config / "change.lock"); }

    TempDir dir;
    fs::path config = dir.path() / "config";
    fs::path log_file = dir.path() / "log.txt";
};

TEST_F(ChangeLockTest, TheNextRunWaitsAndGetsItOnceTheHolderLetsGo) {
    const OtherRun holder(config, dir.path());
    EXPECT_EQ(lock_note(), note_of(holder.pid()) + "\n");

    // The holder lets go only once this run has found it held and waits.
    const std::string waiting =
        "[INFO] Waiting up to 60 s for the change lock, held by " + note_of(holder.pid());
    std::thread letting_go([&] {
        if (OtherRun::wait_until([&] { return logged(waiting); }, holder.run())) {
            holder.let_go();
        }
    });
    const auto lock = ChangeLock::acquire(config, change_lock_patience);
    letting_go.join();
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(logged(waiting));
    EXPECT_EQ(holder.end(), 0);
    EXPECT_EQ(lock_note(), note_of(std::to_string(platform::process_id())) + "\n");
}

TEST_F(ChangeLockTest, GivesUpAfterItsPatienceWhileAnotherRunHoldsIt) {
    const OtherRun holder(config, dir.path());

    EXPECT_EQ(ChangeLock::acquire(config, 300ms), nullptr);
    EXPECT_TRUE(logged("[WARNING] The change lock is still held by " + note_of(holder.pid()) +
                       ": gave up after 300 ms"));
    EXPECT_EQ(lock_note(), note_of(holder.pid()) + "\n");

    holder.let_go();
    EXPECT_EQ(holder.end(), 0);
    // A holder that lets go leaves no note behind.
    EXPECT_EQ(lock_note(), "");
}

TEST_F(ChangeLockTest, AHolderKilledDoesNotBlockTheNextRun) {
    const OtherRun holder(config, dir.path(), "die");
    // (platform::end_process_at_once ends a Windows process with 137.)
    EXPECT_EQ(holder.end(), platform::os_name() == "Windows" ? 137 : -1);
    EXPECT_EQ(lock_note(), note_of(holder.pid()) + "\n");

    const auto lock = ChangeLock::acquire(config, change_lock_patience);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(logged("[WARNING] Took over the change lock from " + note_of(holder.pid()) +
                       ", which ended without letting go of it"));
    EXPECT_EQ(lock_note(), note_of(std::to_string(platform::process_id())) + "\n");
}

// A thread that holds the lock takes it again without waiting for itself; every other thread of
// the process, and every other run, finds it held until the first hold lets go.
TEST_F(ChangeLockTest, NestedInOneThreadAndHeldAgainstTheOtherThreads) {
    const auto other_thread_gets_it = [&] {
        bool got = false;
        std::thread([&] { got = ChangeLock::acquire(config, 0ms) != nullptr; }).join();
        return got;
    };
    auto outer = ChangeLock::acquire(config, 0ms);
    ASSERT_NE(outer, nullptr);
    auto inner = ChangeLock::acquire(config, 0ms);
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(other_thread_gets_it());
    EXPECT_EQ(other_run_finds_it_free(), false);

    inner.reset();
    EXPECT_FALSE(other_thread_gets_it());
    EXPECT_EQ(other_run_finds_it_free(), false);
    // Still one hold of this thread's: taken again, not waited for.
    EXPECT_NE(ChangeLock::acquire(config, 0ms), nullptr);

    outer.reset();
    EXPECT_TRUE(other_thread_gets_it());
    EXPECT_EQ(other_run_finds_it_free(), true);
    EXPECT_NE(ChangeLock::acquire(config, 0ms), nullptr);
}

}  // namespace
