/*
 * Tests the window's start-up through the GUI fixture: its fixed look before any poll, the day's
 * backups and how they give way to a held change lock, and the exit with status 1 when no
 * installation is chosen or a self-update download fails. They also cover a missing picture, the
 * icon per system, the trial report and the certificate setting read from the environment. Exits
 * surface as an AppExit thrown out of start and caught by exit_status_of. The exit tests also
 * check that no worker is left running.
 */
#include <QLabel>

#include <ctime>
#include <stdexcept>

#include "base/app_exit.h"
#include "base/workers.h"
#include "core/change_lock.h"
#include "gui_fixture.h"
#include "platform/platform.h"
#include "support/folder_tree.h"

namespace fs = std::filesystem;

namespace {

int current_year() {
    // localtime_r fills a tm the caller owns; tm_year counts years since 1900, hence the added
    // 1900.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// The status of the AppExit that ends `run`; nothing when it ends otherwise.
template <typename Run>
std::optional<int> exit_status_of(Run&& run) {
    // Any other exception passes through to the test; a run that returns normally gives nullopt,
    // which never equals the expected status.
    try {
        run();
    } catch (const AppExit& exit) {
        return exit.status();
    }
    return std::nullopt;
}

}  // namespace

class StartUp : public GuiFixture {};

TEST_F(StartUp, ShowsTheFixedWindowWithNothingEvaluatedYet) {
    make_installation({"_retail_", "_classic_"});
    serve_catalogue("13.80", "2.5");
    start();

    // The constructor has returned; no poll has run yet.
    EXPECT_EQ(window->windowTitle().toStdString(), "Quelm Client v1.1.1");
    // Equal size, minimum and maximum keep the window from being resized.
    EXPECT_EQ(window->size(), QSize(620, 320));
    EXPECT_EQ(window->minimumSize(), QSize(620, 320));
    EXPECT_EQ(window->maximumSize(), QSize(620, 320));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowOpacity(), 1.0);
    EXPECT_FALSE(window->windowIcon().isNull());
    for (const auto& name : {"Tavro", "Quelm"}) {
        AddonPanel* widgets = window->panel(name);
        // The button holds a single space rather than an empty text, and each panel has just the
        // Global status, still unknown until an evaluation runs.
        EXPECT_EQ(widgets->button->text().toStdString(), " ") << name;
        EXPECT_EQ(widgets->version.get(), "") << name;
        EXPECT_TRUE(widgets->delete_button->isHidden()) << name;
        EXPECT_EQ(widgets->tooltip.text(), "") << name;
        EXPECT_EQ(
            window->session->statuses(name).entries(),
            (std::vector<std::pair<std::string, AddonStatus>>{{"Global", AddonStatus::unknown}}));
    }
    EXPECT_EQ(window->settings_tooltip.text(), "");
    EXPECT_EQ(status(),
              "\u00a9 " + std::to_string(current_year()) + " Quelm. All rights reserved.");
    EXPECT_FALSE(window->ui_disabled);
    EXPECT_EQ(window->recent_keys, (std::array<int, 10>{}));

    const auto lines = log();
    ASSERT_GE(lines.size(), 3u);
    // The installation is found from the working folder and logged as "."; each of the two flavors
    // is logged as a client.
    EXPECT_EQ(lines[0], "[INFO] Found WoW installation: .");
    EXPECT_EQ(count_log("[INFO] Found client: "), 2u);
}

TEST_F(StartUp, BacksUpEveryClientNamedAfterTheClocksDay) {
    make_installation({"_retail_", "_classic_"});
    write_file(installation() / "_retail_" / "WTF" / "Config.wtf", "SET a \"1\"\n");
    write_file(installation() / "_classic_" / "WTF" / "Config.wtf", "SET a \"2\"\n");
    serve_catalogue("13.80", "2.5");
    GuiOptions gui_options = options();
    // 2024-03-05 12:00 local time
    std::tm day{};
    // tm_mon counts months from zero and tm_year years since 1900, as mktime expects; tm_isdst -1
    // leaves daylight saving to mktime, so the result is local noon.
    day.tm_year = 124;
    day.tm_mon = 2;
    day.tm_mday = 5;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    const auto noon = std::chrono::system_clock::from_time_t(std::mktime(&day));
    gui_options.clock = [noon] { return noon; };
    start(gui_options);

    // The backups run on workers; joining them all makes the archives exist before they are looked
    // for.
    workers().join_all();
    const fs::path backups = config_dir() / "Backups";
    // Each archive takes the flavor's name and the clock's day as two-digit day, month and year.
    EXPECT_TRUE(fs::is_regular_file(backups / "retail_050324.zip"));
    EXPECT_TRUE(fs::is_regular_file(backups / "classic_050324.zip"));
    // The success message comes once per backup, so two lines are awaited.
    EXPECT_TRUE(
        wait_for_log("[INFO] Processing queue: message The backup finished successfully!", 2));
}

// While another run of the program changes the addons (a scheduled update), the day's backups
// wait for its change lock on their worker, no longer than their patience, and make nothing.
TEST_F(StartUp, TheDaysBackupsGiveWayToAnotherRunChangingTheAddons) {
    make_installation({"_retail_", "_classic_"});
    write_file(installation() / "_retail_" / "WTF" / "Config.wtf", "SET a \"1\"\n");
    serve_catalogue("13.80", "2.5");
    // Held by this thread: the backups' worker finds it held, as another run would.
    const auto held = ChangeLock::acquire(config_dir(), std::chrono::milliseconds(0));
    ASSERT_NE(held, nullptr);
    GuiOptions gui_options = options();
    // The worker gives up after 300 ms; it then posts the busy text as a message and logs one
    // warning.
    gui_options.core.lock_patience = std::chrono::milliseconds(300);
    start(gui_options);

    ASSERT_TRUE(
        wait_for_log("[INFO] Processing queue: message " + std::string(change_lock_busy_text)));
    EXPECT_EQ(count_log("[WARNING] The backups did not run: " + std::string(change_lock_busy_text)),
              1u);
    // Giving up leaves the Backups folder empty: no archive was begun.
    EXPECT_TRUE(fs::is_empty(config_dir() / "Backups"));
}

TEST_F(StartUp, ARefusedMandatoryChoiceClosesAndEndsWithStatus1) {
    // A cancel stands for the working folder alone: one inside an installation is no choice of
    // it (only a folder the user chose is followed up to its installation).
    make_installation({"_retail_"});
    // Each row sets the working folder and whether the folder chooser answers with it or is
    // cancelled; every row must end with status 1.
    const struct {
        const char* label;
        fs::path working;
        bool chooses_working_folder;
    } rows[] = {
        {"chooser cancelled", dir.make_folder("elsewhere"), false},
        {"folder without the launcher", dir.make_folder("elsewhere"), true},
        {"chooser cancelled inside a flavor folder", installation() / "_retail_", false},
        {"chooser cancelled inside AddOns", installation() / "_retail_" / "Interface" / "AddOns",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The working folder and the dialogs are reset at the end of each row, so every start
        // begins clean.
        working_folder.emplace(row.working);
        dialogs.answer_folder(row.chooses_working_folder ? row.working.string() : "");

        EXPECT_EQ(exit_status_of([&] { start(); }), 1);
        EXPECT_EQ(workers().running(), 0u);
        const auto lines = log();
        ASSERT_GE(lines.size(), 2u);
        // The failure is the second-to-last log line, just before the closing line.
        EXPECT_EQ(lines[lines.size() - 2], "[ERROR] Failed to find WoW installation.");
        EXPECT_EQ(lines.back(), "[INFO] Closing application");
        // Two dialogs: the folder chooser, opened with no start folder, then the error box, which
        // repeats the request with a full stop.
        ASSERT_EQ(dialogs.shown().size(), 2u);
        EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogs::Kind::folder);
        EXPECT_EQ(dialogs.shown()[0].text,
                  "Please select the directory containing World of Warcraft Launcher");
        EXPECT_EQ(dialogs.shown()[0].start, "");
        EXPECT_EQ(dialogs.errors(),
                  std::vector<std::string>{"Please select the directory containing World of "
                                           "Warcraft Launcher."});
        dialogs = HookedDialogs();
        working_folder.reset();
    }
}

TEST_F(StartUp, AMandatoryChoiceOfAnInstallationIsKept) {
    make_installation({"_retail_"});
    serve_catalogue("13.80", "2.5");
    working_folder.emplace(dir.make_folder("elsewhere"));
    // The chooser answers with the installation: it is logged as set manually, saved to config.ini
    // under wowpath, and its one flavor becomes the only client.
    dialogs.answer_folder(installation().string());
    start();

    EXPECT_EQ(log()[0], "[INFO] WoW installation path set manually: " + installation().string());
    EXPECT_NE(
        file_content(config_dir() / "config.ini").find("wowpath = " + installation().string()),
        std::string::npos);
    EXPECT_EQ(client_flavors(), std::vector<std::string>{"retail"});
    EXPECT_TRUE(wait_for_log("[INFO] Quelm status: "));
}

TEST_F(StartUp, AMissingPictureEndsTheStartUp) {
    const struct {
        const char* os;
        const char* first_picture;
    } rows[] = {{"Linux", "logo-app-linux.gif"},
                {"Windows", "logo-app-windows.ico"},
                {"Darwin", "logo-tavro.png"}};
    make_installation({"_retail_"});
    // Each system looks for a different picture first; with an empty media folder the start
    // throws, and the message names that file. Reaching the next line means it did not throw.
    for (const auto& row : rows) {
        GuiOptions gui_options = options();
        gui_options.core.os = row.os;
        gui_options.media_path = dir.make_folder("no-pictures").string();
        try {
            start(gui_options);
            ADD_FAILURE() << row.os << ": started without pictures";
        } catch (const std::runtime_error& failure) {
            EXPECT_NE(std::string(failure.what()).find(row.first_picture), std::string::npos)
                << row.os << ": " << failure.what();
        }
        // A start that fails on a picture leaves no worker running.
        EXPECT_EQ(workers().running(), 0u);
    }
}

TEST_F(StartUp, TheWindowIconFollowsTheSystem) {
    make_installation({"_retail_"});
    // Made for the Darwin run, which is given the installation as macos_install_folder.
    fs::create_directories(installation() / "World of Warcraft Launcher.app");
    serve_catalogue("13.80", "2.5");
    for (const char* os : {"Linux", "Windows", "Darwin"}) {
        GuiOptions gui_options = options();
        gui_options.core.os = os;
        gui_options.core.macos_install_folder = installation();
        start(gui_options);
        // Only Darwin leaves the window icon null.
        EXPECT_EQ(window->windowIcon().isNull(), std::string(os) == "Darwin") << os;
        EXPECT_EQ(window->windowTitle().toStdString(), "Quelm Client v1.1.1") << os;
        EXPECT_EQ(window->size(), QSize(620, 320)) << os;
        // Destroying the window and removing config.ini let the next system start as if for the
        // first time.
        window.reset();
        fs::remove(config_dir() / "config.ini");
    }
}

TEST_F(StartUp, AFailedSelfUpdateDownloadEndsBeforeTheWindowShows) {
    make_installation({"_retail_"});
    serve_catalogue("13.80", "2.5");
    // The served version is higher and the yes answer accepts it; the packaged flag and an
    // executable path make the start try to download and replace that executable.
    server.answer("/v1/client/version", 200, R"({"version": "9.9.9"})");
    dialogs.answer_yes_no(true);
    GuiOptions gui_options = options();
    gui_options.update.packaged = true;
    gui_options.update.executable = dir.write_file("bin/quelm-client", "old program");

    EXPECT_EQ(exit_status_of([&] { start(gui_options); }), 1);
    EXPECT_EQ(workers().running(), 0u);
    // No client was found, so the start ended before it looked for flavors; the old executable
    // keeps its content.
    EXPECT_EQ(count_log("[INFO] Found client: "), 0u);
    EXPECT_EQ(log().back(), "[INFO] Closing application");
    EXPECT_EQ(dialogs.errors(), std::vector<std::string>{"Failed to download the update package."});
    EXPECT_EQ(file_content(dir.path() / "bin/quelm-client"), "old program");
}

// Started by an update to see whether it starts, the program reports its window once it shows.
TEST_F(StartUp, ANewVersionOnTrialReportsItsWindowShown) {
    make_installation({"_retail_"});
    serve_catalogue("13.80", "2.5");
    // The variable asks for a report at this path; it must exist once start returns with the
    // window visible.
    const fs::path report = dir.path() / "report";
    ScopedEnv trial("QUELMCLIENT_UPDATE_REPORT", report.string());
    start();
    EXPECT_TRUE(fs::exists(report));
    EXPECT_TRUE(window->isVisible());
}

namespace {

// The user's certificate setting as the program reads it at start, in place of the test's own.
GuiOptions with_certificates_from_environment(GuiOptions options) {
    // Reads the setting from the real environment as the Linux program does, then hands it to the
    // HTTP client used for the catalogue and the API.
    options.certificates = read_certificate_setting(&platform::env, "Linux", false);
    options.http.use_certificates(options.certificates);
    return options;
}

}  // namespace

TEST_F(StartUp, UsesTheCertificatesSSL_CERT_FILENamesAndSaysSoOnce) {
    make_installation({"_retail_"});
    serve_catalogue("13.80", "2.5");
    const std::string bundle = TestHttpsServer::certificate().string();
    // The other two variables are unset for the test's scope, so the setting comes from
    // SSL_CERT_FILE alone.
    ScopedEnv curl_bundle("CURL_CA_BUNDLE", std::nullopt);
    ScopedEnv cert_file("SSL_CERT_FILE", bundle);
    ScopedEnv cert_dir("SSL_CERT_DIR", std::nullopt);

    start(with_certificates_from_environment(options()));

    ASSERT_TRUE(wait_for_log("[INFO] Tavro status: "));
    EXPECT_EQ(count_log("[INFO] Using certificates from " + bundle), 1u);
    EXPECT_EQ(count_log("[INFO] Processing queue: apicheck True"), 1u);
    EXPECT_EQ(dialogs.errors(), std::vector<std::string>{});
}

TEST_F(StartUp, AWrongCertificateSettingIsShownAndTheWindowStillOpens) {
    make_installation({"_retail_"});
    serve_catalogue("13.80", "2.5");
    const std::string missing = (dir.path() / "corporate.pem").string();
    ScopedEnv curl_bundle("CURL_CA_BUNDLE", std::nullopt);
    ScopedEnv cert_file("SSL_CERT_FILE", missing);
    ScopedEnv cert_dir("SSL_CERT_DIR", std::nullopt);
    const std::string problem = "SSL_CERT_FILE names \"" + missing + "\", which does not exist.";

    start(with_certificates_from_environment(options()));

    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(count_log("[ERROR] " + problem), 1u);
    ASSERT_TRUE(wait_for_log("[ERROR] API failed to respond."));
    // With the certificate setting wrong, no request for the addons is ever sent.
    EXPECT_EQ(server.request_count("/v1/addons"), 0u);
    // Two boxes: first the certificate problem with its advice, then the API failure that follows
    // from it.
    EXPECT_EQ(dialogs.errors(), (std::vector<std::string>{
                                    problem + "\n\nNo connection to the Quelm API can be trusted "
                                              "until it is corrected or unset.",
                                    "Quelm API failed to respond. Please try again later."}));
}
