#include "platform/thread_priority.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <pthread.h>
#include <sys/qos.h>
#elif defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

// Ten steps of nice give a thread about a tenth of the weight of a normal one (CFS weights 110
// and 1024), so a busy background thread costs the window little time.
[[maybe_unused]] constexpr int background_nice = 10;

}  // namespace

void lower_current_thread_priority() {
#if defined(_WIN32)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#elif defined(__APPLE__)
    pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0);
#elif defined(__linux__)
    // On Linux the nice value belongs to the thread: a thread id in place of a process id sets it
    // for that thread alone.
    const auto thread = static_cast<id_t>(gettid());
    const int current = getpriority(PRIO_PROCESS, thread);
    setpriority(PRIO_PROCESS, thread,
                current + background_nice > 19 ? 19 : current + background_nice);
#endif
}

}  // namespace platform
