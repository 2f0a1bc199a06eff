/*
 * Builds each QuelmClient test on a fresh temporary folder whose "config" subfolder serves as the
 * configuration folder. options() fills CoreOptions for a given OS name with that folder and a
 * registry reader that finds nothing. start() builds a client on those options, sharing the
 * fixture's http and dialogs objects. The file helpers write config.ini directly and read back
 * config.ini and log.txt, so a test can check what the client saved and logged.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/log.h"
#include "core/http_client.h"
#include "core/quelm_client.h"
#include "support/log_lines.h"
#include "support/scoped_env.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

// A temporary configuration folder for QuelmClient objects, with the environment variable that
// changes the defaults removed unless a test sets it.
class CoreFixture : public ::testing::Test {
  protected:
    // The destructor body runs before any member, including dir, is destroyed, so logging is shut
    // down while the temporary folder still exists.
    ~CoreFixture() override { qlog::shutdown(); }

    std::filesystem::path config_dir() const { return dir.path() / "config"; }
    std::filesystem::path config_file() const { return config_dir() / "config.ini"; }

    CoreOptions options(const std::string& os = "Linux") const {
        CoreOptions result;
        result.os = os;
        result.config_dir = config_dir();
        result.api_base_url = "https://127.0.0.1:9";
        // Every lookup returns an empty optional, so Windows discovery sees no registry value
        // unless a test replaces this reader.
        result.read_registry = [](const std::string&, const std::string&) {
            return std::optional<std::string>();
        };
        return result;
    }
    std::unique_ptr<QuelmClient> start(CoreOptions core_options) {
        // All clients of one test share http and dialogs, so a test can inspect the dialogs a
        // client showed after the client is gone.
        return std::make_unique<QuelmClient>(http, dialogs, std::move(core_options));
    }
    std::unique_ptr<QuelmClient> start(const std::string& os = "Linux") {
        return start(options(os));
    }

    void write_config(std::string_view bytes) const {
        std::filesystem::create_directories(config_dir());
        file_io::write_atomically(config_file(), bytes);
    }
    std::string config_text() const { return file_io::read(config_file()); }
    std::vector<std::string> log() const { return log_lines(config_dir() / "log.txt"); }

    TempDir dir;
    // A nullopt value removes the variable for the fixture's lifetime.
    ScopedEnv no_disable_update{"QUELMCLIENT_DISABLE_UPDATE", std::nullopt};
    HttpClient http;
    ScriptedDialogs dialogs;
};
