#pragma once

#include <cstddef>
#include <functional>

// Runs `work` once for each share 0 .. `shares` - 1, each on a thread of its own but the first,
// which runs on the calling thread, and returns when all have ended. A share whose thread the
// system refuses (too many processes) runs on the calling thread too.
void run_in_shares(std::size_t shares, const std::function<void(std::size_t share)>& work);
