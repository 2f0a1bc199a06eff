// The work below the window, without one: evaluation, updates and removals across flavors, the
// reasons of failures, and the installation in use.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "archive/zip_archive.h"
#include "core/addon_session.h"
#include "core/change_lock.h"
#include "core/update_command.h"
#include "core_fixture.h"
#include "other_run.h"
#include "support/folder_tree.h"
#include "support/loopback_port.h"
#include "support/scoped_current_path.h"
#include "support/test_https_server.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// The Version line is what a session reads as a flavor's installed version; for example, a toc
// with 13.70 is later shown as "v13.70".
std::string toc(const std::string& addon, const std::string& version) {
    return "## Interface: 110002\n## Title: " + addon + "\n## Version: " + version + "\n";
}

// Tavro's package at `version`: both listed folders, one of them with a file to recognise.
std::string tavro_package(const std::string& version) {
    // The package holds exactly the two folders the catalogue lists for Tavro. Its Tavro_Options
    // folder is absent from every installed copy, so its presence after an install proves the
    // whole package was written.
    return ZipBuilder()
        .file("Tavro/Tavro_Mainline.toc", toc("Tavro", version))
        .file("Tavro/core.lua", "-- Tavro " + version + "\n")
        .file("Tavro_Options/options.lua", "-- options " + version + "\n")
        .bytes();
}

}  // namespace

// open() builds the core and the session from whatever installation and server answers exist at
// that moment, so tests call make_installation and serve_catalogue first. open() reads the clients
// but leaves fetching the catalogue to each test.
class Session : public CoreFixture {
  protected:
    fs::path installation() const { return dir.path() / "World of Warcraft"; }
    // For example, addons("_retail_") is <installation>/_retail_/Interface/AddOns.
    fs::path addons(const std::string& flavor_folder) const {
        return installation() / flavor_folder / "Interface" / "AddOns";
    }

    // The launcher, the flavors, and Tavro at the given version where one is given.
    void make_installation(const std::map<std::string, std::optional<std::string>>& tavro) {
        // Each key becomes a flavor folder with an AddOns folder, even when its version is
        // nullopt: the flavor exists but Tavro is absent from it. An installed Tavro gets only a
        // toc and core.lua, never Tavro_Options.
        dir.write_file(installation() / "World of Warcraft Launcher.exe", "MZ");
        for (const auto& [folder, version] : tavro) {
            fs::create_directories(addons(folder));
            if (version) {
                dir.write_file(addons(folder) / "Tavro" / "Tavro_Mainline.toc",
                               toc("Tavro", *version));
                dir.write_file(addons(folder) / "Tavro" / "core.lua", "-- old\n");
            }
        }
    }

    void serve_catalogue(const std::string& tavro_version) {
        // Two entries, Tavro at the given version and Quelm at 2.5. Quelm is never installed, so
        // evaluate yields two overviews and the second is not installed.
        server.answer("/v1/addons", 200,
                      R"([{"version": ")" + tavro_version + R"(", "url": ")" +
                          server.url("/packages/Tavro.zip") +
                          R"(", "directories": ["Tavro", "Tavro_Options"]},)" +
                          R"({"version": "2.5", "url": ")" + server.url("/packages/Quelm.zip") +
                          R"(", "directories": ["Quelm"]}])");
    }

    // A core and a session on the installation, its clients read and the catalogue fetched.
    AddonSession& open(AddonSession::Options session_options = {},
                       std::chrono::milliseconds lock_patience = change_lock_patience) {
        auto core_options = options();
        // An empty path gives the server's base, so the catalogue is requested at /v1/addons on
        // the test server.
        core_options.api_base_url = server.url("");
        core_options.lock_patience = lock_patience;
        // Each call replaces the core and the session, so the rows of a table-driven test each
        // start fresh.
        core = std::make_unique<QuelmClient>(trusted, dialogs, std::move(core_options));
        session = std::make_unique<AddonSession>(*core, std::move(session_options));
        // The installation must be set before read_clients, which reads the flavors from it.
        session->use_installation(installation());
        session->read_clients();
        return *session;
    }

    // Declared in this order so that destruction runs session, core, client, server, each going
    // before what it was built on. The client trusts the test server's certificate, unlike the
    // untrusted options in the failure test.
    TestHttpsServer server;
    HttpClient trusted{TestHttpsServer::client_options()};
    std::unique_ptr<QuelmClient> core;
    std::unique_ptr<AddonSession> session;
};

// Catalogue at 13.80 in every row. The overall status ranks not_installed above update_available
// and update_available above up_to_date. Installed shows the highest version when all flavors are
// current, the lowest when one is behind, and nothing when a flavor lacks the addon. In row 1,
// 13.90 in Retail is newer than the catalogue and still counts as up to date.
TEST_F(Session, EvaluatesEachFlavorAndTheAddonOverall) {
    const struct {
        const char* label;
        std::map<std::string, std::optional<std::string>> tavro;
        // Sorted by shown name, so "Classic" and "Classic Era" come before "Retail".
        std::vector<std::pair<std::string, AddonStatus>> flavors;  // in client order
        AddonStatus overall;
        // True only in the first row, where every flavor is up to date.
        bool equal;
        std::optional<std::string> installed;  // what the version label's left side shows
    } rows[] = {
        {"up to date everywhere: the highest installed",
         {{"_retail_", "13.90"}, {"_classic_", "13.80"}},
         {{"Classic", AddonStatus::up_to_date}, {"Retail", AddonStatus::up_to_date}},
         AddonStatus::up_to_date,
         true,
         "v13.90"},
        {"behind in one flavor: the oldest installed, the one an update replaces",
         {{"_retail_", "13.70"}, {"_classic_", "13.80"}},
         {{"Classic", AddonStatus::up_to_date}, {"Retail", AddonStatus::update_available}},
         AddonStatus::update_available,
         false,
         "v13.70"},
        {"missing in one flavor outranks an update",
         {{"_retail_", "13.70"}, {"_classic_era_", std::nullopt}},
         {{"Classic Era", AddonStatus::not_installed}, {"Retail", AddonStatus::update_available}},
         AddonStatus::not_installed,
         false,
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Clears the previous row's flavors; otherwise _classic_ from row 2 would still be present
        // when row 3 uses _classic_era_.
        fs::remove_all(installation());
        make_installation(row.tavro);
        serve_catalogue("13.80");
        auto& tested = open();
        // nullopt means the fetch succeeded; a failure returns its reason text instead.
        ASSERT_EQ(tested.fetch_catalogue(), std::nullopt);
        const auto& overviews = tested.evaluate();
        ASSERT_EQ(overviews.size(), 2u);
        const AddonOverview& tavro = overviews[0];
        EXPECT_EQ(tavro.name, "Tavro");
        std::vector<std::pair<std::string, AddonStatus>> flavors;
        for (const auto& flavor : tavro.flavors) {
            flavors.emplace_back(flavor.shown, flavor.status);
        }
        // Clients come in the order the folder listing gives; compare as a set.
        std::sort(flavors.begin(), flavors.end());
        EXPECT_EQ(flavors, row.flavors);
        EXPECT_EQ(tavro.overall, row.overall);
        // The statuses map carries the overall status under the key "Global".
        EXPECT_EQ(tested.statuses("Tavro").at("Global"), row.overall);
        EXPECT_EQ(tavro.equal, row.equal);
        EXPECT_EQ(tavro.installed ? std::optional(tavro.installed->display()) : std::nullopt,
                  row.installed);
        EXPECT_EQ(overviews[1].overall, AddonStatus::not_installed);
    }
}

// Retail at 13.74 and Anniversary at 13.70 are older than 13.80. Classic is current, and Classic
// Era has no Tavro. With InstallScope::outdated only the two older flavors change, and the report
// lists no entry for the others.
TEST_F(Session, AnUpdateWritesOnlyTheFlavorsWhereTheAddonIsOlder) {
    make_installation({{"_retail_", "13.74"},
                       {"_classic_", "13.80"},
                       {"_classic_era_", std::nullopt},
                       {"_anniversary_", "13.70"}});
    serve_catalogue("13.80");
    std::vector<std::string> reported;
    AddonSession::Options recording;
    // Receives the folder-based flavor name without underscores ("retail"), unlike the shown name
    // "Retail".
    recording.on_flavor_changed = [&](const FlavorChange& change) {
        reported.push_back(change.flavor);
    };
    auto& tested = open(std::move(recording));
    ASSERT_EQ(tested.fetch_catalogue(), std::nullopt);
    const auto package_bytes = tavro_package("13.80");
    const auto package = ZipArchive::open(std::string(package_bytes));
    // A snapshot of the current flavor, compared byte for byte after the install.
    const auto classic_before = folder_tree(addons("_classic_"));

    const ChangeReport report = tested.install("Tavro", *package, InstallScope::outdated);

    EXPECT_FALSE(report.failed());
    EXPECT_FALSE(report.skipped());
    std::map<std::string, std::pair<std::string, std::string>> changed;
    for (const auto& change : report.flavors) {
        EXPECT_EQ(change.result, FlavorChange::Result::changed) << change.flavor;
        // before and after are set for each changed flavor; for Anniversary they read "v13.70" and
        // "v13.80".
        changed[change.flavor] = {change.before->display(), change.after->display()};
    }
    EXPECT_EQ(changed,
              (std::map<std::string, std::pair<std::string, std::string>>{
                  {"anniversary", {"v13.70", "v13.80"}}, {"retail", {"v13.74", "v13.80"}}}));
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string>{"anniversary", "retail"}));
    for (const char* folder : {"_retail_", "_anniversary_"}) {
        EXPECT_EQ(file_content(addons(folder) / "Tavro" / "Tavro_Mainline.toc"),
                  toc("Tavro", "13.80"))
            << folder;
        // Tavro_Options was absent before, so the install writes every folder the package carries,
        // not just the ones already installed.
        EXPECT_EQ(file_content(addons(folder) / "Tavro_Options" / "options.lua"),
                  "-- options 13.80\n")
            << folder;
    }
    // Current or absent: left exactly as they were.
    EXPECT_EQ(folder_tree(addons("_classic_")), classic_before);
    // A flavor without the addon is not given it under the outdated scope.
    EXPECT_TRUE(fs::is_empty(addons("_classic_era_")));
}

// The predicate gets each flavor's folder path and reports only _classic_ as running. The report
// marks itself skipped without counting as failed, and names each group by shown name.
TEST_F(Session, AnUpdateLeavesAFlavorWhoseGameRunsAndTellsSo) {
    make_installation({{"_retail_", "13.74"}, {"_classic_", "13.74"}});
    serve_catalogue("13.80");
    AddonSession::Options classic_running;
    classic_running.game_running = [](const fs::path& flavor_folder) {
        return flavor_folder.filename() == "_classic_";
    };
    auto& tested = open(std::move(classic_running));
    ASSERT_EQ(tested.fetch_catalogue(), std::nullopt);
    const auto package = ZipArchive::open(tavro_package("13.80"));
    const auto classic_before = folder_tree(addons("_classic_"));

    const ChangeReport report = tested.install("Tavro", *package, InstallScope::outdated);

    EXPECT_TRUE(report.skipped());
    EXPECT_FALSE(report.failed());
    EXPECT_EQ(report.flavors_with(FlavorChange::Result::game_running), "Classic");
    EXPECT_EQ(report.flavors_with(FlavorChange::Result::changed), "Retail");
    EXPECT_EQ(folder_tree(addons("_classic_")), classic_before);
    EXPECT_EQ(file_content(addons("_retail_") / "Tavro" / "Tavro_Mainline.toc"),
              toc("Tavro", "13.80"));
}

// The package lacks Tavro_Options, which the catalogue lists. The checks run before any flavor is
// written, so the report is failed, has no flavor entries, and names the missing folder. The whole
// installation tree stays as it was.
TEST_F(Session, APackageThatFailsItsChecksChangesNoFlavor) {
    make_installation({{"_retail_", "13.74"}, {"_classic_", "13.74"}});
    serve_catalogue("13.80");
    auto& tested = open();
    ASSERT_EQ(tested.fetch_catalogue(), std::nullopt);
    const auto before = folder_tree(installation());
    // No Tavro_Options, which the catalogue lists.
    const auto package = ZipArchive::open(
        ZipBuilder().file("Tavro/Tavro_Mainline.toc", toc("Tavro", "13.80")).bytes());

    const ChangeReport report = tested.install("Tavro", *package, InstallScope::outdated);

    EXPECT_TRUE(report.failed());
    EXPECT_EQ(report.missing, "the folder \"Tavro_Options\"");
    EXPECT_TRUE(report.flavors.empty());
    EXPECT_EQ(folder_tree(installation()), before);
}

// Each failure keeps the transport's or the service's own words, which the window logs and shows
// as the box's details and the command line prints.
TEST_F(Session, AFailedFetchOrDownloadCarriesItsReason) {
    make_installation({{"_retail_", "13.74"}});
    serve_catalogue("13.80");
    server.answer_html("/packages/Tavro.zip", 404);
    auto& tested = open();
    ASSERT_EQ(tested.fetch_catalogue(), std::nullopt);
    const auto before = folder_tree(installation());

    // The 404 HTML answer yields no package and a non-empty reason, and nothing on disk changes.
    const PackageFetch download = tested.download("Tavro");
    EXPECT_EQ(download.package, nullptr);
    EXPECT_FALSE(download.failure.empty());
    EXPECT_EQ(folder_tree(installation()), before);

    struct Case {
        const char* label;
        HttpOptions http;
        std::string expected;
    };
    HttpOptions untrusted;
    // No CA bundle for the test certificate, so verification fails. The three-second connect limit
    // bounds the wait.
    untrusted.connect_timeout = std::chrono::seconds(3);
    HttpOptions refusing_proxy = TestHttpsServer::client_options();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    // Every request is sent through a proxy on a free loopback port where nothing listens. The
    // reason must then contain that proxy's address.
    refusing_proxy.system_proxy = [proxy](const std::string&) { return proxy; };
    const Case cases[] = {
        {"a certificate nothing trusts", untrusted, "certificate"},
        {"a proxy that refuses the connection", refusing_proxy, proxy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HttpClient http(c.http);
        auto core_options = options();
        core_options.api_base_url = server.url("");
        QuelmClient other(http, dialogs, std::move(core_options));
        // This session has neither an installation nor read clients; after the failed fetch,
        // evaluate has nothing to report.
        AddonSession failing(other, {});
        const auto reason = failing.fetch_catalogue();
        ASSERT_TRUE(reason);
        EXPECT_NE(reason->find(c.expected), std::string::npos) << *reason;
        EXPECT_TRUE(failing.evaluate().empty());
    }
}

// Discovery, the folder chooser and the command line all set the installation through
// use_installation: one absolute form, saved only when it changes.
TEST_F(Session, TheInstallationInUseHasOneForm) {
    make_installation({{"_retail_", std::nullopt}});
    serve_catalogue("13.80");
    auto& tested = open();
    // The relative forms below are resolved from inside _retail_ for the rest of the test.
    const ScopedCurrentPath inside(installation() / "_retail_");
    for (const fs::path& given :
         {fs::path(".."), installation() / "." / "", fs::path("../_retail_/../")}) {
        SCOPED_TRACE(given.string());
        tested.use_installation(given);
        EXPECT_EQ(tested.installation(), installation());
        EXPECT_EQ(core->config.get("Main", "WowPath"), installation().string());
    }
    // A setting written by hand with a trailing separator is read in the same form.
    core->config.set("Main", "WowPath", installation().string() + "/");
    tested.find_installation();
    EXPECT_EQ(tested.installation(), installation());
}

// Another run of the program (a window that installs, a scheduled run) holds the change lock:
// an install, a removal and --update wait no longer than their patience, change nothing and say
// why. A run killed while it held the lock keeps no later one from working.
TEST_F(Session, ChangesWaitForAnotherRunAndChangeNothingWhileItHoldsTheLock) {
    make_installation({{"_retail_", "13.74"}, {"_classic_", "13.80"}});
    // A file outside AddOns, so that the state snapshot covers more than addon folders.
    dir.write_file(installation() / "_retail_" / "WTF" / "Config.wtf", "SET a 1\n");
    serve_catalogue("13.80");
    // run_update downloads the package itself, so it must be served.
    server.answer("/packages/Tavro.zip", 200, tavro_package("13.80"), "application/zip");
    // A 300 ms patience keeps each refused change short.
    auto& tested = open({}, std::chrono::milliseconds(300));
    ASSERT_EQ(tested.fetch_catalogue(), std::nullopt);
    const auto package = ZipArchive::open(tavro_package("13.80"));
    // Backups are merged in under "Backups/", so a backup made during a refused change would show
    // as a difference.
    auto state = [&] {
        auto tree = folder_tree(installation());
        for (const auto& [path, content] : folder_tree(core->backup_dir)) {
            tree["Backups/" + path] = content;
        }
        return tree;
    };
    auto update = [&](std::string& out, std::string& err) {
        std::ostringstream out_stream, err_stream;
        UpdateRunOptions run;
        // No flavor is reported as running, so the update is never skipped for that reason.
        run.game_running = [](const fs::path&) { return false; };
        const int status = run_update(*core, run, out_stream, err_stream);
        out = out_stream.str();
        err = err_stream.str();
        return status;
    };
    const auto before = state();
    {
        // While this other run exists it holds the change lock. Install and remove return the busy
        // text as their refusal, and the update fails, prints the text plus a newline on the error
        // stream, and prints nothing else.
        const OtherRun other(config_dir(), dir.path());
        EXPECT_EQ(tested.install("Tavro", *package, InstallScope::outdated).refused,
                  change_lock_busy_text);
        EXPECT_EQ(tested.remove("Tavro").refused, change_lock_busy_text);
        std::string out, err;
        EXPECT_EQ(update(out, err), update_status::failed);
        EXPECT_EQ(err, std::string(change_lock_busy_text) + "\n");
        EXPECT_EQ(out, "");
        EXPECT_EQ(state(), before);
    }
    {
        // With "die" the other run is killed while holding the lock, and end() reports -1.
        const OtherRun killed(config_dir(), dir.path(), "die");
        ASSERT_EQ(killed.end(), -1);
    }
    std::string out, err;
    // The lock the killed run left does not block this run. Only Retail was behind, so it is the
    // single line printed.
    EXPECT_EQ(update(out, err), update_status::current) << err;
    EXPECT_EQ(out, "Retail: Tavro 13.74 -> 13.80\nEvery addon is up to date now.\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(file_content(addons("_retail_") / "Tavro" / "Tavro_Mainline.toc"),
              toc("Tavro", "13.80"));
}
