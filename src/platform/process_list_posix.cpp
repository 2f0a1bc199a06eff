/*
 * Lists the running processes, one RunningProcess each. On macOS it fills only the first member,
 * the executable path from libproc. On Linux it fills the other two, the first command-line
 * argument and the working folder, read from /proc.
 */
#include "platform/game_process.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#if defined(__APPLE__)
#include <libproc.h>
#endif

namespace platform {

#if defined(__APPLE__)

std::vector<RunningProcess> running_processes() {
    // The first call, with no buffer, gives the count; 64 spare slots leave room for processes
    // started in between, and the second call's result bounds the loop.
    std::vector<pid_t> pids(static_cast<std::size_t>(proc_listallpids(nullptr, 0)) + 64);
    const int count = proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
    std::vector<RunningProcess> processes;
    for (int at = 0; at < count; ++at) {
        char path[PROC_PIDPATHINFO_MAXSIZE] = {};
        // A process whose path cannot be read, such as one that has ended, is skipped.
        if (proc_pidpath(pids[static_cast<std::size_t>(at)], path, sizeof path) > 0) {
            processes.push_back({path, {}, {}});
        }
    }
    return processes;
}

#else

// Processes of other users, and those that end while the list is read, give no working folder
// and are passed over.
std::vector<RunningProcess> running_processes() {
    std::vector<RunningProcess> processes;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
         it.increment(error)) {
        const std::string pid = it->path().filename().string();
        // Only the purely numeric entries of /proc are processes; others such as self are skipped.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream cmdline(it->path() / "cmdline", std::ios::binary);
        std::string first_argument;
        // cmdline holds the arguments separated by NUL bytes, so reading to the first NUL gives
        // argv[0]; an empty file leaves the process out.
        std::getline(cmdline, first_argument, '\0');
        std::error_code link_error;
        auto working_folder = std::filesystem::read_symlink(it->path() / "cwd", link_error);
        if (!first_argument.empty() && !link_error) {
            processes.push_back({{}, std::move(first_argument), std::move(working_folder)});
        }
    }
    return processes;
}

#endif

}  // namespace platform
