#include <atomic>
#include <chrono>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_modes.h"

// A stand-in for the game beside the backups: threads at normal priority that only compute, and
// how much they got done. Compared with the same run on an idle machine, it shows what share of
// the processor the backups leave to other programs.
int run_spin(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2) {
        throw std::invalid_argument("spin needs SECONDS and THREADS");
    }
    const auto duration = std::chrono::duration<double>(std::stod(arguments[0]));
    const auto threads = static_cast<std::size_t>(std::stoul(arguments[1]));
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
    std::atomic<std::uint64_t> total{0};
    // Keeps the computation from being optimised away.
    std::atomic<std::uint64_t> sink{0};
    std::vector<std::jthread> running;
    for (std::size_t i = 0; i < threads; ++i) {
        running.emplace_back([&, seed = i + 1] {
            std::uint64_t value = seed;
            std::uint64_t rounds = 0;
            while (std::chrono::steady_clock::now() < end) {
                for (int step = 0; step < 100'000; ++step) {
                    value = value * 6364136223846793005u + 1442695040888963407u;
                }
                ++rounds;
            }
            total += rounds;
            sink ^= value;
        });
    }
    running.clear();
    std::cerr << std::fixed << std::setprecision(1) << "BENCH mode=spin rounds_per_s="
              << static_cast<double>(total.load()) / duration.count() << "\n";
    return 0;
}
