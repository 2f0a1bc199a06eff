#include "platform/thread_priority.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <thread>

namespace {

#ifdef __linux__
int thread_nice() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

// The nice value is the thread's own: the thread that lowers itself goes ten steps down (to 19 at
// most), the others keep theirs.
TEST(ThreadPriority, LowersTheCallingThreadAlone) {
    const int before = thread_nice();
    int lowered = 0;
    std::thread([&] {
        platform::lower_current_thread_priority();
        lowered = thread_nice();
    }).join();
    EXPECT_EQ(lowered, std::min(19, before + 10));
    EXPECT_EQ(thread_nice(), before);
}
#endif

}  // namespace
