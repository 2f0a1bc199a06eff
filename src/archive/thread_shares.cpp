/*
 * Starts a thread for each share from 1 up, then runs share 0, and each share whose std::jthread
 * could not start, on the calling thread; the jthreads join when `running` is destroyed.
 */
#include "archive/thread_shares.h"

#include <system_error>
#include <thread>
#include <vector>

void run_in_shares(std::size_t shares, const std::function<void(std::size_t share)>& work) {
    std::vector<std::jthread> running;
    std::vector<std::size_t> here = {0};
    for (std::size_t share = 1; share < shares; ++share) {
        try {
            running.emplace_back(work, share);
        } catch (const std::system_error&) {
            here.push_back(share);
        }
    }
    for (const auto share : here) {
        work(share);
    }
}
