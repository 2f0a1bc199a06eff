#pragma once

#include <QGridLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/desktop.h"
#include "gui/quelm_client_gui.h"
#include "support/child_process.h"
#include "support/scoped_current_path.h"
#include "support/scoped_env.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "support/test_https_server.h"

// Records what the window asks of the desktop instead of opening anything.
class RecordingDesktop : public Desktop {
  public:
    void open_folder(const std::string& os, const std::string& path) override {
        folders.push_back({os, path});
    }
    void open_url(const std::string& url) override { urls.push_back(url); }
    bool start_process(const std::vector<std::string>& arguments, bool) override {
        processes.push_back(arguments);
        return true;
    }
    // No program runs with a time limit here.
    LimitedRun run_for_at_most(const std::vector<std::string>& arguments,
                               const std::filesystem::path&, std::chrono::milliseconds) override {
        processes.push_back(arguments);
        return {};
    }
    // Started programs end at once with status 0.
    ProgramEnd start_watched(const std::vector<std::string>& arguments) override {
        processes.push_back(arguments);
        return [] { return std::optional<int>(0); };
    }

    std::vector<std::pair<std::string, std::string>> folders;
    std::vector<std::string> urls;
    std::vector<std::vector<std::string>> processes;
};

// Scripted dialogs that can also run a check while an error box is "open".
class HookedDialogs : public ScriptedDialogs {
  public:
    void show_error(const std::string& text) override {
        ScriptedDialogs::show_error(text);
        if (while_error_shown) {
            while_error_shown(text);
        }
    }
    void show_error_details(const std::string& text, const std::string& details) override {
        ScriptedDialogs::show_error_details(text, details);
        if (while_error_shown) {
            while_error_shown(text);
        }
    }
    std::function<void(const std::string&)> while_error_shown;
};

struct GridCell {
    int row, column, span;
    bool operator==(const GridCell&) const = default;
};

// A temporary game installation and configuration folder, a catalogue service on loopback and
// the real window built on them with scripted dialogs and a recording desktop. The window runs
// from inside the installation folder, as the program does when started there on Linux.
class GuiFixture : public ::testing::Test {
  protected:
    GuiFixture();
    ~GuiFixture() override;

    std::filesystem::path installation() const { return dir.path() / "World of Warcraft"; }
    std::filesystem::path config_dir() const { return dir.path() / "config"; }
    std::filesystem::path home() const { return dir.path() / "home"; }

    // The launcher and, for each flavor folder, its Interface/AddOns.
    void make_installation(const std::vector<std::string>& flavor_folders) const;
    // An installed addon: its folder with a TOC file holding `version`.
    void install_toc(const std::string& flavor_folder, const std::string& addon,
                     const std::string& version) const;
    // The catalogue at /v1/addons with the packages at /packages/<addon>.zip.
    void serve_catalogue(const std::string& tavro_version, const std::string& quelm_version);

    // A process named Wow.exe started from the flavor folder, as the game runs from it.
    std::unique_ptr<ChildProcess> start_game(const std::string& flavor_folder) const;

    GuiOptions options();
    // Builds the window (the whole start-up sequence) with `options()`.
    void start();
    void start(GuiOptions options);
    // Builds the window and waits until the first evaluation has been logged.
    void start_and_evaluate();

    bool wait_for(const std::function<bool()>& condition,
                  std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
    }
    // The log without time stamps ("[INFO] Found client: retail").
    std::vector<std::string> log() const;
    std::size_t count_log(const std::string& prefix) const;
    // Waits until `count` lines starting with `prefix` are in the log.
    bool wait_for_log(const std::string& prefix, std::size_t count = 1);
    std::vector<std::string> log_lines_starting(const std::string& prefix) const;

    // The seven action controls in toggle_ui's order.
    std::vector<QPushButton*> action_controls() const;
    // Row, column and span of `widget` in its parent's grid; nothing when it is off the grid.
    static std::optional<GridCell> cell_of(QWidget* widget);
    std::string status() const { return window->status_string.get(); }
    std::vector<std::string> client_flavors() const;

    TempDir dir;
    ScopedEnv no_disable_update{"QUELMCLIENT_DISABLE_UPDATE", std::nullopt};
    TestHttpsServer server;
    HookedDialogs dialogs;
    RecordingDesktop desktop;
    std::optional<ScopedCurrentPath> working_folder;
    std::unique_ptr<QuelmClientGUI> window;
};

// The ten keys of the unlock sequence.
inline const std::vector<Qt::Key> unlock_keys = {Qt::Key_H, Qt::Key_Q, Qt::Key_K, Qt::Key_Z,
                                                 Qt::Key_R, Qt::Key_G, Qt::Key_X, Qt::Key_O,
                                                 Qt::Key_U, Qt::Key_I};
