// quelm-client --update as a scheduler runs it: no display, the demo installation (Tavro 13.74 in
// _retail_ and _classic_, absent from _classic_era_ and _anniversary_; Quelm nowhere) and the
// demo catalogue service (Tavro 13.80).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "e2e_fixture.h"
#include "platform/game_process.h"
#include "support/folder_tree.h"
#include "support/scoped_current_path.h"
#include "support/scoped_env.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

struct UpdateRun {
    int status = -1;
    std::string output;  // standard output, or standard error with `errors`
};

// The files of a demo package's folders, as they must be in an AddOns folder after an install.
Tree demo_package(const std::string& release) {
    const fs::path source = fs::path(QUELM_SOURCE_DIR) / "tools" / "demo" / "addons" / release;
    Tree tree;
    for (const auto& folder : fs::directory_iterator(source)) {
        if (folder.is_directory()) {
            const auto name = folder.path().filename().string();
            tree[name] = "<folder>";
            for (const auto& [path, content] : folder_tree(folder.path())) {
                tree[name + "/" + path] = content;
            }
        }
    }
    return tree;
}

class Update : public E2eFixture {
  protected:
    void SetUp() override {
        installation = make_demo_world();
        api_url = start_catalogue_server();
        write_file(config_dir() / "config.ini",
                   "[Main]\nWowPath = " + installation.string() + "\nPTRSupport = False\n");
    }

    fs::path addons(const std::string& flavor_folder) const {
        return installation / flavor_folder / "Interface" / "AddOns";
    }

    // Runs --update (with `extra` arguments) to its end, capturing standard output, or standard
    // error with `errors`.
    UpdateRun update(const std::vector<std::string>& extra = {}, bool errors = false,
                     const std::string& url = {}) {
        const ScopedEnv service("QUELMCLIENT_API_URL", url.empty() ? api_url : url);
        const ScopedEnv bundle("QUELMCLIENT_CA_BUNDLE", ca_bundle().string());
        const ScopedEnv no_display("DISPLAY", std::nullopt);
        const ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
        std::vector<std::string> command = {QUELM_CLIENT_EXE, "--update"};
        command.insert(command.end(), extra.begin(), extra.end());
        ChildProcess run(command,
                         errors ? ChildProcess::Output::discard : ChildProcess::Output::capture,
                         errors ? ChildProcess::Output::capture : ChildProcess::Output::discard);
        UpdateRun result;
        result.output = run.read_all(std::chrono::seconds(60));
        result.status = run.wait();
        return result;
    }

    fs::path installation;
    std::string api_url;
};

TEST_F(Update, UpdatesOnlyTheFlavorsWhereTheAddonIsOlderAfterTheDaysBackups) {
    const Tree era = folder_tree(addons("_classic_era_"));
    const UpdateRun run = update();
    EXPECT_EQ(run.status, 0) << run.output;
    // The clients come in the order the folder listing gives them.
    const bool retail_first = run.output.starts_with("Retail");
    const std::string retail = "Retail: Tavro 13.74 -> 13.80\n";
    const std::string classic = "Classic: Tavro 13.74 -> 13.80\n";
    EXPECT_EQ(run.output, (retail_first ? retail + classic : classic + retail) +
                              "Every addon is up to date now.\n");
    for (const char* flavor : {"_retail_", "_classic_"}) {
        EXPECT_EQ(folder_tree(addons(flavor)), demo_package("Tavro-13.80")) << flavor;
    }
    EXPECT_EQ(folder_tree(addons("_classic_era_")), era);
    EXPECT_TRUE(fs::is_empty(addons("_anniversary_")));
    expect_backups(installation, usable_flavors, {today_stamp()});
    // The backup was complete before the first folder moved in.
    EXPECT_LE(fs::last_write_time(backups_dir() / ("retail_" + today_stamp() + ".zip")),
              fs::last_write_time(addons("_retail_")));
    // The log is added to, and tells the same.
    const auto lines = log();
    EXPECT_TRUE(contains(lines, "[INFO] Retail: Tavro 13.74 -> 13.80")) << log_text();

    // Everything current: nothing written, nothing downloaded.
    const Tree before = folder_tree(installation);
    const Tree backups_before = folder_tree(backups_dir());
    const UpdateRun again = update();
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output, "Every addon is up to date.\n");
    EXPECT_EQ(folder_tree(installation), before);
    EXPECT_EQ(folder_tree(backups_dir()), backups_before);
    const auto text = log_text();
    EXPECT_EQ(count_of(log(), "[INFO] Downloading: Tavro"), 1u) << text;

    // --quiet prints nothing when nothing fails.
    EXPECT_EQ(update({"--quiet"}).output, "");
}

TEST_F(Update, FailuresEndWithStatusOneAndChangeNothing) {
    const RefusingPort down;
    struct Case {
        const char* label;
        std::function<void()> prepare;
        std::string url;
        std::string error;
    };
    const Case cases[] = {
        {"the catalogue service is down", [] {}, down.url(), "The Quelm API failed to respond: "},
        {"the package has no TOC file in its addon folder",
         [this] {
             const auto packages = catalogue_folder() / "addons" / "Tavro";
             fs::remove(packages / "Tavro-13.80.zip");
             ZipBuilder()
                 .file("Tavro/core.lua", "-- no TOC\n")
                 .file("Tavro_Options/options.lua", "--\n")
                 .write(packages / "Tavro-13.80.zip");
         },
         "", "Tavro: the package cannot be installed: it lacks a TOC file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        installation = make_demo_world();
        c.prepare();
        const Tree before = folder_tree(installation);
        const UpdateRun run = update({"--quiet"}, true, c.url);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.output.starts_with(c.error)) << run.output;
        // One line says which.
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
        // Only the day's backups may have been added; not a byte of the installation changed.
        EXPECT_EQ(folder_tree(installation), before);
    }
}

TEST_F(Update, AFlavorWhoseGameRunsIsLeftAndTheStatusSaysTryAgain) {
    const auto program = dir.path() / "bin" / "Wow.exe";
    fs::create_directories(program.parent_path());
    fs::create_symlink("/bin/sleep", program);
    std::unique_ptr<ChildProcess> game;
    {
        const ScopedCurrentPath in_flavor(installation / "_classic_");
        game = std::make_unique<ChildProcess>(std::vector<std::string>{program.string(), "60"});
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!platform::game_running(installation / "_classic_") &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(platform::game_running(installation / "_classic_"));
    const Tree classic = folder_tree(addons("_classic_"));

    const UpdateRun run = update();
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.output.find("Retail: Tavro 13.74 -> 13.80\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Classic: Tavro was not updated: World of Warcraft is running "
                              "from it.\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(folder_tree(addons("_classic_")), classic);
    EXPECT_EQ(folder_tree(addons("_retail_")), demo_package("Tavro-13.80"));
}

}  // namespace

namespace {

// Two scheduled runs started together: one holds the change lock and updates, the other waits for
// it and then finds everything current. Never both write.
TEST_F(Update, TwoRunsStartedTogetherTakeTurns) {
    const ScopedEnv service("QUELMCLIENT_API_URL", api_url);
    const ScopedEnv bundle("QUELMCLIENT_CA_BUNDLE", ca_bundle().string());
    const ScopedEnv no_display("DISPLAY", std::nullopt);
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (int run = 0; run < 2; ++run) {
        runs.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{QUELM_CLIENT_EXE, "--update"}, ChildProcess::Output::capture,
            ChildProcess::Output::discard));
    }
    std::multiset<std::string> outputs;
    for (auto& run : runs) {
        outputs.insert(run->read_all(std::chrono::seconds(90)));
        EXPECT_EQ(run->wait(), 0);
    }
    const auto changed = std::find_if(outputs.begin(), outputs.end(), [](const std::string& out) {
        return out.find("Tavro 13.74 -> 13.80") != std::string::npos;
    });
    ASSERT_NE(changed, outputs.end());
    EXPECT_TRUE(changed->ends_with("Every addon is up to date now.\n")) << *changed;
    EXPECT_EQ(outputs.count("Every addon is up to date.\n"), 1u);
    for (const char* flavor : {"_retail_", "_classic_"}) {
        EXPECT_EQ(folder_tree(addons(flavor)), demo_package("Tavro-13.80")) << flavor;
    }
    // Each flavor was installed into once; the log (added to by both) shows one install each.
    EXPECT_EQ(count_of(log(), "[INFO] Installing: retail Tavro"), 1u) << log_text();
}

}  // namespace
