#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

// The built program run as a user runs it: a process under the offscreen platform, its home and
// configuration folder in a temporary folder, pointed at a catalogue service this test starts.
// Checks read the log and the files the program leaves on disk.
class E2eFixture : public ::testing::Test {
  public:
    using LogLines = std::vector<std::string>;
    using LogCheck = std::function<bool(const LogLines&)>;

  protected:
    static constexpr std::chrono::seconds deadline{20};
    static const std::set<std::string> usable_flavors;

    E2eFixture();

    // scripts/demo-data in this test's folder; returns the sample installation.
    std::filesystem::path make_demo_world();
    std::filesystem::path catalogue_folder() const { return dir.path() / "world" / "catalogue"; }
    std::filesystem::path ca_bundle() const { return catalogue_folder() / "tls" / "cert.pem"; }

    // Starts tools/catalogue-server on the demo catalogue; returns its base address.
    std::string start_catalogue_server();

    // Starts the program in `working_folder` with the service at `api_url`, given `arguments`.
    // Its standard output is discarded (the log file holds the same records) unless a test asks
    // to capture it or standard error.
    void start_client(const std::filesystem::path& working_folder, const std::string& api_url,
                      const std::vector<std::string>& arguments = {},
                      ChildProcess::Output standard_output = ChildProcess::Output::discard,
                      ChildProcess::Output standard_error = ChildProcess::Output::inherit);
    ChildProcess& client() { return *client_; }
    // Polls the log until `check` holds; fails with the log when the deadline passes or the
    // program ends first.
    ::testing::AssertionResult wait_for_log(const std::string& what, const LogCheck& check);
    // SIGTERM; the program's exit status, or -1 when it did not end before the deadline.
    int stop_client();

    std::filesystem::path config_dir() const { return dir.path() / "config" / "QuelmClient"; }
    std::filesystem::path backups_dir() const { return config_dir() / "Backups"; }
    LogLines log() const;
    std::string log_text() const;

    // Exit status 0 and "Closing application" as the last line of the log.
    void expect_closed_cleanly(int status) const;
    // config.ini as the first run writes it, with the installation found at `installation`.
    void expect_first_config(const std::filesystem::path& installation) const;
    // One complete archive for each of `flavors`, named with the date stamp of `stamps`, holding
    // every file of the flavor's WTF folder under its absolute path.
    void expect_backups(const std::filesystem::path& installation,
                        const std::set<std::string>& flavors,
                        const std::set<std::string>& stamps) const;

    TempDir dir;

  private:
    std::vector<std::unique_ptr<ScopedEnv>> environment_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> client_;
};

// How often `line` occurs in `lines`.
std::size_t count_of(const std::vector<std::string>& lines, const std::string& line);
bool contains(const std::vector<std::string>& lines, const std::string& line);

// The archive date stamp of today: DDMMYY in local time.
std::string today_stamp();

// A TCP port on 127.0.0.1 that refuses connections for as long as the object lives: it is bound,
// so nothing else can take it, but nothing listens on it.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::string url() const;

  private:
    int socket_ = -1;
    int port_ = 0;
};
