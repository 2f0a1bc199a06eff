#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/desktop.h"
#include "base/file_io.h"
#include "base/log.h"
#include "core/http_client.h"
#include "core/quelm_client.h"
#include "platform/platform.h"
#include "support/folder_tree.h"
#include "support/log_lines.h"
#include "support/scoped_env.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "support/test_https_server.h"
#include "update/package_check.h"
#include "update/release_keys.h"
#include "update/self_update.h"

// Writes `content` to `file`, creating the folders above it.
inline void put_file(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// Records the programs the update starts instead of starting them.
class RecordingDesktop : public Desktop {
  public:
    struct Started {
        std::vector<std::string> arguments;
        bool wait;
        bool operator==(const Started&) const = default;
    };

    void open_folder(const std::string&, const std::string&) override {}
    void open_url(const std::string&) override {}
    bool start_process(const std::vector<std::string>& arguments, bool wait) override {
        started.push_back({arguments, wait});
        return start_succeeds;
    }
    // Unless tests start the program for real, it ends at once with `start_status`.
    ProgramEnd start_watched(const std::vector<std::string>& arguments) override {
        started.push_back({arguments, false});
        if (start_for_real) {
            return platform::start_watched(arguments);
        }
        if (!start_succeeds) {
            return {};
        }
        if (on_start) {
            on_start();
        }
        return [status = start_status] { return std::optional<int>(status); };
    }

    // The self-check: unless tests run it for real, the program answers `self_check_answer`
    // and exits 0.
    LimitedRun run_for_at_most(const std::vector<std::string>& arguments,
                               const std::filesystem::path& output,
                               std::chrono::milliseconds limit) override {
        checked.push_back(arguments);
        if (on_check) {
            on_check(arguments);
        }
        if (start_for_real) {
            return platform::run_for_at_most(arguments, output, limit);
        }
        std::ofstream(output, std::ios::binary) << self_check_answer;
        return {LimitedRun::End::exited, 0};
    }

    std::vector<Started> started;
    std::vector<std::vector<std::string>> checked;
    bool start_succeeds = true;
    bool start_for_real = false;
    int start_status = 0;
    std::string self_check_answer = "1.2\n";
    std::function<void()> on_start;
    std::function<void(const std::vector<std::string>&)> on_check;
};

// A fake installed program in a temporary folder, a service on the in-process HTTPS server and
// a release key pair made for the test run. Each test sets `os` and the service's answers, then
// calls run().
class SelfUpdateFixture : public testing::Test {
  public:
    ~SelfUpdateFixture() override { qlog::shutdown(); }

    // The running program's file inside `app`, as each system lays it out.
    std::filesystem::path executable() const {
        if (os == "Windows") {
            return app / "Quelm Client.exe";
        }
        if (os == "Darwin") {
            return app / "Quelm Client.app" / "Contents" / "MacOS" / "Quelm Client";
        }
        return app / "quelm-client";
    }
    std::filesystem::path leftover() const {
        auto path = executable();
        path += ".old";
        return path;
    }
    std::string os_in_url() const {
        return os == "Windows" ? "windows" : os == "Darwin" ? "darwin" : "linux";
    }

    // Puts the old program in place.
    void install_old_program() const { put_file(executable(), "old program"); }

    void announce(const std::string& version) {
        server.answer("/v1/client/version", 200, R"({"version": ")" + version + R"("})");
    }
    // Serves `package` for this system with a signature by `keys` over `comment`.
    void publish(const std::string& package, const std::string& comment,
                 const ReleaseKeys& keys = release_keys()) {
        const std::string path = "/v1/client/" + os_in_url();
        server.answer(path, 200, package, "application/octet-stream");
        server.answer(path + ".minisig", 200, keys.sign(package, comment), "text/plain");
    }
    // Announces 1.2 and serves `package` signed as that release for this system.
    void release(const std::string& package) {
        announce("1.2");
        publish(package, package_comment("1.2", os_in_url()));
    }

    UpdateOutcome run() {
        CoreOptions core_options;
        core_options.os = os;
        core_options.config_dir = config_dir;
        core_options.api_base_url = api_url.empty() ? server.url("") : api_url;
        core = std::make_unique<QuelmClient>(http, dialogs, std::move(core_options));
        log_start = log_lines(config_dir / "log.txt").size();
        options.executable = executable();
        return SelfUpdate(*core, dialogs, desktop, options).run();
    }

    // The lines the update wrote, without time stamps.
    std::vector<std::string> log() const {
        auto lines = log_lines(config_dir / "log.txt");
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(log_start));
        return lines;
    }
    std::vector<std::string> requested_paths() const {
        std::vector<std::string> paths;
        for (const auto& request : server.requests()) {
            paths.push_back(request.path);
        }
        return paths;
    }

    TempDir dir;
    std::filesystem::path app = dir.make_folder("app");
    std::filesystem::path config_dir = dir.path() / "config";
    ScopedEnv no_disable_update{"QUELMCLIENT_DISABLE_UPDATE", std::nullopt};
    TestHttpsServer server;
    HttpClient http{HttpOptions{.ca_bundle = TestHttpsServer::certificate().string()}};
    ScriptedDialogs dialogs;
    RecordingDesktop desktop;

    std::string os = "Linux";
    std::string api_url;  // the test server when empty
    UpdateOptions options{.packaged = true,
                          .executable = {},
                          .public_key = release_keys().public_key(),
                          .can_write = [](const std::filesystem::path&) { return true; },
                          .move = {},
                          // Tests that hold files say how long they wait.
                          .held_file_patience = std::chrono::milliseconds(0)};
    std::unique_ptr<QuelmClient> core;
    std::size_t log_start = 0;
};

inline const std::string question =
    "A new version of Quelm Client was released.\nDo you want to proceed with the update?";
