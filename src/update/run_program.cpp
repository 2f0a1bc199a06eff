/*
 * Starts a program with posix_spawnp and waits for its exit status; on Windows it returns nothing.
 */
#include "update/run_program.h"

#if defined(_WIN32)

std::optional<int> run_program(const std::vector<std::string>&) {
    return std::nullopt;
}

#else

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

std::optional<int> run_program(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        // posix_spawnp takes char pointers but does not change the strings. The null pushed after
        // the loop ends the list, as the call requires.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH when argv[0] holds no slash.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return std::nullopt;
    }
    int status = 0;
    // waitpid is tried again when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    if (!WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

#endif
