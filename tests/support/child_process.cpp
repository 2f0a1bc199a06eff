/*
 * Test helper that starts a program with `posix_spawnp` and manages it. Standard output or
 * standard error can be captured through a pipe, discarded to /dev/null, or otherwise left as this
 * process's own. The pipe's read end stays open, so `read_line` and `read_all` can collect output
 * line by line with timeouts. `reap` caches the exit status after the first successful `waitpid`,
 * and `send_signal`, `wait`, `wait_for` and the destructor all build on it. The destructor stops a
 * child that is still running: SIGTERM, five seconds' grace, then SIGKILL. `find_program` searches
 * PATH followed by /usr/sbin and /sbin.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

// Passed to the spawn, so the child inherits the test's current environment, including variables
// set just before.
extern char** environ;

namespace {

// Owns the spawn file actions, so they are destroyed on every throw in the constructor.
class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, Output standard_output,
                           Output standard_error) {
    if (arguments.empty()) {
        throw std::runtime_error("ChildProcess: no program given");
    }
    // There is only one pipe, so only one of the two streams can be captured.
    if (standard_output == Output::capture && standard_error == Output::capture) {
        throw std::runtime_error("ChildProcess: only one output can be captured");
    }
    SpawnActions actions;
    int pipe_fds[2] = {-1, -1};
    if (standard_output == Output::capture || standard_error == Output::capture) {
        // O_CLOEXEC keeps both pipe ends out of other children; the copy that `adddup2` makes onto
        // descriptor 1 or 2 does not carry that flag and stays open in this child.
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
        posix_spawn_file_actions_adddup2(
            actions.get(), pipe_fds[1],
            standard_output == Output::capture ? STDOUT_FILENO : STDERR_FILENO);
    }
    // Output::discard redirects the stream to /dev/null; for other non-capture values no action is
    // added and the child keeps this process's stream.
    if (standard_output == Output::discard) {
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (standard_error == Output::discard) {
        posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }

    // The pointers point into `arguments`, which outlives the spawn; the API takes non-const
    // `char*`, and the list must end with a null pointer.
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // `posix_spawnp` searches PATH for the program and returns an error number instead of setting
    // errno, so `error` is passed to `strerror`.
    const int error = ::posix_spawnp(&pid_, argv[0], actions.get(), nullptr, argv.data(), environ);
    // The parent closes its write end; otherwise reads would never see end of file after the child
    // exits and would wait until the timeout.
    if (pipe_fds[1] >= 0) {
        ::close(pipe_fds[1]);
    }
    if (error != 0) {
        if (pipe_fds[0] >= 0) {
            ::close(pipe_fds[0]);
        }
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
    }
    // Stays -1 when nothing is captured, so the readers return at once.
    output_fd_ = pipe_fds[0];
}

ChildProcess::~ChildProcess() {
    // A non-blocking reap; an empty result means the child is still running and has to be stopped.
    if (!reap(false)) {
        send_signal(SIGTERM);
        if (!wait_for(std::chrono::seconds(5))) {
            send_signal(SIGKILL);
            wait();
        }
    }
    if (output_fd_ >= 0) {
        ::close(output_fd_);
    }
}

// Returns a buffered complete line first. At end of file it closes the descriptor and loops, so
// lines already buffered are still returned. Text after the last newline is never returned here.
// Example: for output "a\nb", the first call gives "a", the next gives an empty optional, and "b"
// stays in `buffer_`.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        if (output_fd_ < 0) {
            return std::nullopt;
        }
        // Each pass waits only for the time left until the one deadline, not the full timeout
        // again.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd poll_fd{output_fd_, POLLIN, 0};
        const int ready = ::poll(&poll_fd, 1, static_cast<int>(left.count()));
        // A signal interrupted the poll; retrying keeps the same deadline.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the time ran out; a negative value is a poll error; both end the read without
        // a line.
        if (ready <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        const ssize_t got = ::read(output_fd_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read of zero bytes is end of file; the loop then returns what is buffered or an empty
        // optional.
        if (got <= 0) {
            ::close(output_fd_);
            output_fd_ = -1;
            continue;
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

// All line reads share one deadline; at the end, the text left after the last newline is appended
// and the buffer is emptied.
std::string ChildProcess::read_all(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string text;
    while (const auto line = read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
               deadline - std::chrono::steady_clock::now()))) {
        text += *line + "\n";
    }
    return text + std::exchange(buffer_, {});
}

void ChildProcess::close_output() {
    if (output_fd_ >= 0) {
        ::close(output_fd_);
        output_fd_ = -1;
    }
    // Buffered text is dropped as well, so later reads return nothing.
    buffer_.clear();
}

void ChildProcess::send_signal(int signal_number) {
    // Signals are sent only before the child is reaped, because afterwards its process ID may
    // belong to another process.
    if (!status_) {
        ::kill(pid_, signal_number);
    }
}

// Once set, `status_` is returned without calling `waitpid` again. Without blocking, `waitpid`
// returns 0 while the child runs, which gives an empty optional.
std::optional<int> ChildProcess::reap(bool block) {
    if (status_) {
        return status_;
    }
    int raw = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) {
        return std::nullopt;
    }
    // A normal exit gives its exit code, and a signal gives 128 plus its number: SIGTERM (15)
    // gives 143.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

int ChildProcess::wait() {
    return *reap(true);
}

// Polls every 10 ms without blocking until the child has exited or the deadline has passed.
std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (const auto status = reap(false)) {
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Both streams get the same setting, so passing Output::capture throws, because only one stream
// may be captured.
int run_process(const std::vector<std::string>& arguments, ChildProcess::Output output) {
    ChildProcess process(arguments, output, output);
    return process.wait();
}

// PATH is searched first, then /usr/sbin and /sbin; with PATH "/bin" the list is
// "/bin:/usr/sbin:/sbin". The first executable candidate wins.
std::optional<std::filesystem::path> find_program(const std::string& name) {
    std::string folders = "/usr/sbin:/sbin";
    if (const char* path = std::getenv("PATH")) {
        folders = std::string(path) + ":" + folders;
    }
    std::size_t start = 0;
    // `<=` lets the last segment run; `find` gives npos there, which `min` limits to the length.
    // Empty segments are skipped by the `end > start` check.
    while (start <= folders.size()) {
        const auto end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(start, end - start)) / name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}
