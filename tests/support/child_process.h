#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A program a test starts from an argument list (never through a shell), with the test's
// environment. Its standard output or its standard error (one of them) can be captured and read
// line by line. The destructor stops
// a program still running (SIGTERM, then SIGKILL after five seconds) and reaps it.
class ChildProcess {
  public:
    enum class Output { inherit, capture, discard };

    // arguments[0] is looked up in PATH when it holds no "/". Throws std::runtime_error when the
    // program cannot be started.
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          Output standard_output = Output::inherit,
                          Output standard_error = Output::inherit);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of the captured output, without its line end; nothing when the program
    // closed its output or `timeout` passed first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // Everything the program writes to the captured output until it closes it.
    std::string read_all(std::chrono::milliseconds timeout);
    // Stops reading: the program's further writes to the captured output find no reader.
    void close_output();

    void send_signal(int signal_number);

    // Waits for the end. Returns the exit status, or 128 + the number of the ending signal.
    int wait();
    // As wait(), but gives up after `timeout` and returns nothing.
    std::optional<int> wait_for(std::chrono::milliseconds timeout);

  private:
    std::optional<int> reap(bool block);

    pid_t pid_ = -1;
    int output_fd_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

// Runs a program to its end and returns its exit status (as ChildProcess::wait()).
int run_process(const std::vector<std::string>& arguments,
                ChildProcess::Output output = ChildProcess::Output::discard);

// The full path of `name` in PATH or in the system folders /usr/sbin and /sbin (where Debian
// puts servers such as nghttpd); nothing when it is in none of them.
std::optional<std::filesystem::path> find_program(const std::string& name);
