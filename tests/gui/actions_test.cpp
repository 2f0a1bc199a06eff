/*
 * GUI tests that drive the main window's addon actions against a local HTTPS server and a fake
 * installation: updates, reinstalls, removals, failed downloads, refused or partly failing
 * packages, development mode, choosing an installation, and contention for the change lock. The
 * Actions fixture builds three flavor folders that hold Tavro 13.74 and its options addon. It
 * serves a catalogue listing 13.80 and serves the package through a route that polls a shared
 * atomic gate, so a test can close the gate and look at the window while an install is blocked.
 * Tests click with QTest and then wait on counted log lines rather than sleeping. They check the
 * hooked dialogs, the recorded desktop calls and snapshots of folder trees.
 */
#include <QApplication>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "core/change_lock.h"
#include "gui/web_links.h"
#include "gui_fixture.h"
#include "support/child_process.h"
#include "support/folder_tree.h"
#include "support/log_lines.h"
#include "support/scoped_env.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// The flavor folders SetUp creates; tests loop over them to check each client's files. Log order
// is taken from client_flavors() instead.
const std::vector<std::string> flavor_folders = {"_retail_", "_classic_", "_classic_era_"};

// Builds a zip holding both addon folders at 13.80 and a top-level README that must not end up in
// any AddOns folder. With with_media_folder it also adds Tavro_Media, which tests collide with a
// plain file of the same name to make one flavor's install fail.
std::string tavro_package(bool with_media_folder = false) {
    ZipBuilder package;
    package.file("Tavro/Tavro_Mainline.toc", "## Title: Tavro\n## Version: 13.80\n")
        .file("Tavro/core.lua", "-- 13.80\n")
        .file("Tavro_Options/Tavro_Options_Mainline.toc", "## Version: 13.80\n")
        .file("README.md", "read me\n");
    if (with_media_folder) {
        package.file("Tavro_Media/logo.tga", "picture");
    }
    return package.bytes();
}

}  // namespace

// Three flavors holding Tavro 13.74 against a catalogue with 13.80; the package waits behind a
// gate the test opens.
class Actions : public GuiFixture {
  protected:
    // Runs after the constructor, so a subclass that sets installed_version in its constructor
    // changes the TOCs written here. The "-- old" core.lua marks the previous copy, so later
    // checks can tell it from the package's "-- 13.80" file, for example in a rescued folder.
    void SetUp() override {
        make_installation(flavor_folders);
        for (const auto& flavor : flavor_folders) {
            install_toc(flavor, "Tavro", installed_version);
            write_file(addons(flavor) / "Tavro" / "core.lua", "-- old\n");
            install_toc(flavor, "Tavro_Options", installed_version);
        }
        serve_catalogue("13.80", "2.5");
        serve_package(tavro_package());
    }
    // Opens the gate so that any route handler still polling a closed gate can return.
    void TearDown() override { gate->store(true); }

    fs::path addons(const std::string& flavor) const {
        return installation() / flavor / "Interface" / "AddOns";
    }
    std::string tavro_toc(const std::string& flavor) const {
        return file_content(addons(flavor) / "Tavro" / "Tavro_Mainline.toc");
    }

    // Tests call this again after SetUp to serve a different package on the same path. The handler
    // runs on a server thread, so it captures the shared_ptr by value to keep the flag alive and
    // to see the test thread's stores. The package bytes are moved in once and served on every
    // request.
    void serve_package(std::string package) {
        server.route("/packages/Tavro.zip", [gate = gate, package = std::move(package)](
                                                const httplib::Request&, httplib::Response& res) {
            // Polls every 10 ms with no timeout. A test that closes the gate must open it again,
            // and TearDown makes sure this happens.
            while (!gate->load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            res.set_content(package, "application/zip");
        });
    }

    // Returns true only when each action control's enabled state equals the argument, so
    // all_controls(false) means every one is disabled. If action_controls() returns nothing, the
    // result is true.
    bool all_controls(bool enabled) const {
        for (auto* control : action_controls()) {
            if (control->isEnabled() != enabled) {
                return false;
            }
        }
        return true;
    }

    // Clicks Tavro's main button and waits for the evaluation after the install run.
    void update_tavro() {
        // Counts the evaluations first, because waiting for a bare count would return at once on
        // the evaluation logged at start. With one status line already logged, it waits for the
        // second.
        const std::size_t evaluations = count_log("[INFO] Tavro status: ");
        QTest::mouseClick(window->tavro->button, Qt::LeftButton);
        ASSERT_TRUE(wait_for_log("[INFO] Tavro status: ", evaluations + 1));
    }

    // One line per client in client_flavors() order, for example "[INFO] Installing: retail
    // Tavro". Tests compare these with EXPECT_EQ against the log lines in log order, so the order
    // of clients is checked as well.
    std::vector<std::string> expected_lines(const std::string& what) const {
        std::vector<std::string> lines;
        for (const auto& flavor : client_flavors()) {
            lines.push_back("[INFO] " + what + ": " + flavor + " Tavro");
        }
        return lines;
    }

    // Sends each key to the window's handle in turn, which is where the window watches for the
    // unlock sequence.
    void type(const std::vector<Qt::Key>& keys) {
        for (const auto key : keys) {
            QTest::keyClick(window->windowHandle(), key);
        }
    }

    // Read by SetUp when it writes the TOCs; UpToDate replaces it in its constructor.
    std::string installed_version = "13.74";
    // Starts open so the package is served at once; tests close it to hold an install in its
    // download.
    std::shared_ptr<std::atomic<bool>> gate = std::make_shared<std::atomic<bool>>(true);
};

TEST_F(Actions, AnUpdateInstallsIntoEveryClientInOrder) {
    // Left behind by an install that crashed.
    const fs::path leftover = addons("_classic_") / ".quelm-staging-0123456789abcdef";
    // A staging folder in Classic with a half-written copy; the loop at the end checks that no
    // ".quelm-staging-" entry remains in any flavor.
    write_file(leftover / "new" / "Tavro" / "core.lua", "-- half written\n");
    start_and_evaluate();
    ASSERT_EQ(window->tavro->button->text().toStdString(), "Update available");
    ASSERT_EQ(client_flavors().size(), 3u);

    // Holds the package so the checks below run while the install waits on its download.
    gate->store(false);
    QTest::mouseClick(window->tavro->button, Qt::LeftButton);
    // The status line and the single download are already in place when the click returns, before
    // any package arrives.
    EXPECT_EQ(status(), "Updating Tavro...");
    EXPECT_EQ(count_log("[INFO] Downloading: Tavro"), 1u);
    // An update that is available starts without a question; only a reinstall of an up-to-date
    // addon asks one.
    EXPECT_TRUE(dialogs.questions().empty());

    // While the package is on its way: the seven controls are off, the web icons still work,
    // and the settings icon does nothing.
    EXPECT_TRUE(all_controls(false));
    EXPECT_TRUE(window->ui_disabled);
    QTest::mouseClick(window->discord_button, Qt::LeftButton);
    QTest::mouseClick(window->patreon_button, Qt::LeftButton);
    EXPECT_EQ(desktop.urls, (std::vector<std::string>{std::string(web_links::community_chat_url),
                                                      std::string(web_links::patreon_page_url)}));
    // Neither a plain click nor a shift click on the settings icon may open a dialog or a folder,
    // and a second click on the addon button must not start a second download.
    QTest::mouseClick(window->settings_button, Qt::LeftButton);
    QTest::mouseClick(window->settings_button, Qt::LeftButton, Qt::ShiftModifier);
    QTest::mouseClick(window->tavro->button, Qt::LeftButton);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_TRUE(desktop.folders.empty());
    EXPECT_EQ(count_log("[INFO] Downloading: Tavro"), 1u);

    // Counted before the gate opens, so the wait below catches the evaluation that follows this
    // install and not an earlier one.
    const std::size_t evaluations = count_log("[INFO] Tavro status: ");
    gate->store(true);
    ASSERT_TRUE(wait_for_log("[INFO] Tavro status: ", evaluations + 1));
    EXPECT_EQ(log_lines_starting("[INFO] Installing: "), expected_lines("Installing"));
    EXPECT_EQ(status(), "Tavro update was completed successfully!");
    EXPECT_EQ(window->tavro->button->text().toStdString(), "Up-to-date");
    EXPECT_EQ(window->tavro->version.get(), "v13.80");
    EXPECT_TRUE(all_controls(true));
    EXPECT_FALSE(window->ui_disabled);
    for (const auto& flavor : flavor_folders) {
        EXPECT_NE(tavro_toc(flavor).find("13.80"), std::string::npos) << flavor;
        EXPECT_EQ(file_content(addons(flavor) / "Tavro" / "core.lua"), "-- 13.80\n") << flavor;
        // The README at the package root stays out of AddOns; only the addon folders are copied
        // in.
        EXPECT_FALSE(fs::exists(addons(flavor) / "README.md")) << flavor;
        for (const auto& entry : fs::directory_iterator(addons(flavor))) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(".quelm-staging-"))
                << entry.path();
        }
    }
}

class UpToDate : public Actions {
  protected:
    // A constructor runs before SetUp, so the TOCs are written at 13.80, the button reads
    // "Up-to-date" and a click asks whether to reinstall.
    UpToDate() { installed_version = "13.80"; }
};

TEST_F(UpToDate, TheAddonIsReinstalledOnlyAfterYes) {
    start_and_evaluate();
    ASSERT_EQ(window->tavro->button->text().toStdString(), "Up-to-date");
    const std::string question =
        "Do you want to reinstall Tavro?\nThe addon settings will not be affected.";

    // Answering no must leave everything as it was: no download, the same status and every control
    // enabled.
    dialogs.answer_yes_no(false);
    const std::string status_before = status();
    QTest::mouseClick(window->tavro->button, Qt::LeftButton);
    EXPECT_EQ(dialogs.questions(), std::vector<std::string>{question});
    EXPECT_EQ(count_log("[INFO] Downloading: "), 0u);
    EXPECT_EQ(status(), status_before);
    EXPECT_TRUE(all_controls(true));

    dialogs.answer_yes_no(true);
    update_tavro();
    // questions() accumulates across both clicks, so the second question is appended after the
    // first one.
    EXPECT_EQ(dialogs.questions(), (std::vector<std::string>{question, question}));
    EXPECT_EQ(count_log("[INFO] Downloading: Tavro"), 1u);
    EXPECT_EQ(log_lines_starting("[INFO] Installing: "), expected_lines("Installing"));
    EXPECT_EQ(file_content(addons("_retail_") / "Tavro" / "core.lua"), "-- 13.80\n");
}

TEST_F(Actions, TheKeyboardFocusComesBackToTheButtonPressedWhenTheUpdateIsDone) {
    start_and_evaluate();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Tabs through the window at most 20 times, so the loop ends even if the button never gets
    // focus; the assertion below then fails instead of the loop hanging.
    for (int i = 0; i < 20 && QApplication::focusWidget() != window->tavro->button; ++i) {
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), window->tavro->button);
    gate->store(false);
    const std::size_t evaluations = count_log("[INFO] Tavro status: ");
    // Return presses the focused button; with the gate closed, the install stays in its download.
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(all_controls(false));
    // Disabling the button moves the focus away from it; the check at the end shows that it comes
    // back afterwards.
    EXPECT_NE(QApplication::focusWidget(), window->tavro->button);
    gate->store(true);
    ASSERT_TRUE(wait_for_log("[INFO] Tavro status: ", evaluations + 1));
    EXPECT_EQ(window->tavro->button->text().toStdString(), "Up-to-date");
    EXPECT_EQ(QApplication::focusWidget(), window->tavro->button);
}

TEST_F(Actions, RemovalTakesTheAddonFromEveryClientAfterYes) {
    start_and_evaluate();
    const std::string question =
        "Do you want to uninstall Tavro?\nThe addon settings will not be affected.";

    dialogs.answer_yes_no(false);
    // With the answer set to no, the delete button only asks, and Retail still holds Tavro.
    QTest::mouseClick(window->tavro->delete_button, Qt::LeftButton);
    EXPECT_EQ(count_log("[INFO] Uninstalling: "), 0u);
    EXPECT_TRUE(fs::exists(addons("_retail_") / "Tavro"));

    const std::size_t evaluations = count_log("[INFO] Tavro status: ");
    dialogs.answer_yes_no(true);
    QTest::mouseClick(window->tavro->delete_button, Qt::LeftButton);
    EXPECT_EQ(dialogs.questions(), (std::vector<std::string>{question, question}));
    // The uninstall lines, the status and the removed folders are checked right after the click
    // with no wait. Only the evaluation that follows is waited for.
    EXPECT_EQ(log_lines_starting("[INFO] Uninstalling: "), expected_lines("Uninstalling"));
    EXPECT_EQ(status(), "Tavro was uninstalled successfully!");
    EXPECT_TRUE(all_controls(true));
    for (const auto& flavor : flavor_folders) {
        EXPECT_FALSE(fs::exists(addons(flavor) / "Tavro")) << flavor;
        EXPECT_FALSE(fs::exists(addons(flavor) / "Tavro_Options")) << flavor;
    }
    ASSERT_TRUE(wait_for_log("[INFO] Tavro status: ", evaluations + 1));
    EXPECT_EQ(window->tavro->button->text().toStdString(), "Not installed");
    // With the addon gone from every client there is nothing left to delete, so the button is
    // hidden.
    EXPECT_TRUE(window->tavro->delete_button->isHidden());
}

TEST_F(Actions, AClickBeforeAnyEvaluationDoesNothing) {
    // start() without an evaluation, so neither addon has a status yet and both clicks must be
    // ignored.
    start();
    const std::string status_before = status();
    QTest::mouseClick(window->tavro->button, Qt::LeftButton);
    window->click_addon_button("Quelm");
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(count_log("[INFO] Downloading: "), 0u);
    EXPECT_EQ(status(), status_before);
    EXPECT_TRUE(all_controls(true));
}

TEST_F(Actions, AFailedDownloadLetsTheUserTryAgain) {
    // The package path answers 404, so the download fails while the catalogue itself is fine.
    server.answer_html("/packages/Tavro.zip", 404);
    start_and_evaluate();
    std::string status_behind_box;
    // Runs while the error box is open, which shows that the status line is already set before the
    // box appears.
    dialogs.while_error_shown = [&](const std::string&) { status_behind_box = status(); };
    QTest::mouseClick(window->tavro->button, Qt::LeftButton);
    ASSERT_TRUE(wait_for_log("[ERROR] Failed to download the addon package."));
    // The last download entry in the processing queue is logged with False.
    EXPECT_EQ(log_lines_starting("[INFO] Processing queue: download").back(),
              "[INFO] Processing queue: download False");
    EXPECT_EQ(
        dialogs.errors(),
        std::vector<std::string>{"Failed to download the addon package. Please try again later."});
    // Why, in the box's details and on the line after the log's.
    const std::string reason = dialogs.shown().back().details;
    EXPECT_NE(reason, "");
    const auto lines = log();
    const auto failed =
        std::find(lines.begin(), lines.end(), "[ERROR] Failed to download the addon package.");
    ASSERT_NE(failed, lines.end());
    // Checked before the dereference below, so a missing reason line fails the test instead of
    // reading past the end.
    ASSERT_NE(failed + 1, lines.end());
    EXPECT_EQ(*(failed + 1), reason);
    EXPECT_EQ(status_behind_box, "Tavro update failed.");
    EXPECT_EQ(status(), "Tavro update failed.");
    EXPECT_TRUE(all_controls(true));
    // Nothing is left in flight, so the next click can start a new download.
    EXPECT_FALSE(window->download_in_flight());
    EXPECT_NE(tavro_toc("_retail_").find("13.74"), std::string::npos);
}

TEST_F(Actions, AFlavorThatCannotTakeThePackageKeepsItsCopyAndTheOthersAreUpdated) {
    // Adds Tavro_Media to the package; in Classic that name is taken by the file written below.
    serve_package(tavro_package(true));
    // A file where the package wants a folder that the catalogue does not list.
    write_file(addons("_classic_") / "Tavro_Media", "not a folder");
    // folder_tree maps each relative path to its content, or to "<folder>" for a directory.
    // Comparing snapshots therefore shows that Classic was left exactly as it was.
    const auto classic_before = folder_tree(addons("_classic_"));
    start_and_evaluate();

    update_tavro();
    EXPECT_EQ(log_lines_starting("[INFO] Installing: "), expected_lines("Installing"));
    const auto failures = log_lines_starting("[ERROR] Failed to install: classic Tavro: ");
    EXPECT_EQ(failures.size(), 1u);
    ASSERT_EQ(dialogs.errors().size(), 1u);
    EXPECT_TRUE(dialogs.errors()[0].starts_with("Failed to install Tavro in: Classic.\n"))
        << dialogs.errors()[0];
    EXPECT_EQ(folder_tree(addons("_classic_")), classic_before);
    for (const auto& flavor : {"_retail_", "_classic_era_"}) {
        EXPECT_NE(tavro_toc(flavor).find("13.80"), std::string::npos) << flavor;
        EXPECT_TRUE(fs::is_regular_file(addons(flavor) / "Tavro_Media" / "logo.tga")) << flavor;
    }
    EXPECT_TRUE(all_controls(true));
    // Classic still holds 13.74, so the addon is not up to date everywhere, and the button marks
    // this.
    EXPECT_EQ(window->tavro->button->text().toStdString(), "Update available [!]");
}

// A package without the addon's folders would leave every flavor without the addon: it is
// refused before any flavor is touched.
struct WrongPackage {
    // Used as the suffix of the test name by the generator at the end of INSTANTIATE_TEST_SUITE_P.
    std::string label;
    std::string bytes;
    // The phrase that both the log line and the error box must name as the missing part.
    std::string missing;
};

class WrongPackages : public Actions, public ::testing::WithParamInterface<WrongPackage> {};

TEST_P(WrongPackages, AreRefusedAndEveryFlavorKeepsItsAddon) {
    serve_package(GetParam().bytes);
    // Every flavor's tree is taken before start, so the comparison covers the whole run.
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const auto& flavor : flavor_folders) {
        before[flavor] = folder_tree(addons(flavor));
    }
    start_and_evaluate();
    std::string status_behind_box;
    dialogs.while_error_shown = [&](const std::string&) { status_behind_box = status(); };

    QTest::mouseClick(window->tavro->button, Qt::LeftButton);
    const std::string missing = GetParam().missing;
    ASSERT_TRUE(wait_for_log("[ERROR] Refused the package of Tavro: it lacks " + missing));
    EXPECT_EQ(
        dialogs.errors(),
        std::vector<std::string>{"The package of Tavro cannot be installed: it lacks " + missing +
                                 ". Nothing was changed; every flavor keeps what it had."});
    // The package is refused before any install begins, so no flavor logs an install.
    EXPECT_EQ(count_log("[INFO] Installing: "), 0u);
    for (const auto& flavor : flavor_folders) {
        EXPECT_EQ(folder_tree(addons(flavor)), before[flavor]) << flavor;
    }
    EXPECT_EQ(status_behind_box, "Tavro update failed.");
    EXPECT_EQ(status(), "Tavro update failed.");
    EXPECT_TRUE(all_controls(true));
}

// The name generator returns each label, so labels must be unique and made only of letters, digits
// and underscores, as googletest requires for parameter names.
INSTANTIATE_TEST_SUITE_P(
    Actions, WrongPackages,
    ::testing::Values(
        // The end record alone: a valid zip archive without entries.
        WrongPackage{"EmptyZip", std::string("PK\x05\x06", 4) + std::string(18, '\0'),
                     "the folder \"Tavro\""},
        WrongPackage{"EmptyFolders", ZipBuilder().folder("Tavro").folder("Tavro_Options").bytes(),
                     "a TOC file (*Mainline.toc) in the folder \"Tavro\""},
        WrongPackage{"AddonFolderWithoutItsToc",
                     ZipBuilder()
                         .file("Tavro/core.lua", "-- 13.80\n")
                         .file("Tavro_Options/Tavro_Options_Mainline.toc", "## Version: 13.80\n")
                         .bytes(),
                     "a TOC file (*Mainline.toc) in the folder \"Tavro\""},
        WrongPackage{"OneFolderMissing",
                     ZipBuilder().file("Tavro/Tavro_Mainline.toc", "## Version: 13.80\n").bytes(),
                     "the folder \"Tavro_Options\""}),
    [](const ::testing::TestParamInfo<WrongPackage>& info) { return info.param.label; });

// A listed folder may be no addon of its own: media, or a library the addon loads.
TEST_F(Actions, APackageWhoseOtherFolderHoldsNoTocInstalls) {
    // Tavro_Options holds only media and no TOC; the install must accept it as it is.
    serve_package(ZipBuilder()
                      .file("Tavro/Tavro_Mainline.toc", "## Title: Tavro\n## Version: 13.80\n")
                      .file("Tavro_Options/media/logo.tga", "picture")
                      .bytes());
    start_and_evaluate();
    update_tavro();
    EXPECT_TRUE(dialogs.errors().empty());
    for (const auto& flavor : flavor_folders) {
        EXPECT_EQ(tavro_toc(flavor), "## Title: Tavro\n## Version: 13.80\n") << flavor;
        // The installed folder mirrors the package exactly. The TOC that SetUp wrote there is
        // gone, so the old folder is replaced and not merged.
        EXPECT_EQ(folder_tree(addons(flavor) / "Tavro_Options"),
                  (std::map<std::string, std::string>{{"media", "<folder>"},
                                                      {"media/logo.tga", "picture"}}))
            << flavor;
    }
}

// Each flavor's part of the box says what became of its previous copy: kept, none there, or
// rescued under a name of its own when it could not be put back.
TEST_F(Actions, TheFailureBoxSaysWhatBecameOfEachFlavorsPreviousCopy) {
    serve_package(tavro_package(true));
    // Classic and Classic Era are refused before anything moves; Retail fails as its new copy
    // moves in, and its previous copy cannot be moved back either.
    for (const auto& flavor : flavor_folders) {
        // Classic and Classic Era get the Tavro_Media file, which makes them fail before anything
        // moves; Retail gets its failure from install_move below.
        if (flavor != "_retail_") {
            write_file(addons(flavor) / "Tavro_Media", "not a folder");
        }
    }
    // Classic Era has no Tavro afterwards, so its paragraph must say that it was not installed
    // there before.
    fs::remove_all(addons("_classic_era_") / "Tavro");
    fs::remove_all(addons("_classic_era_") / "Tavro_Options");
    start_and_evaluate();
    // Assumes that Retail is the first client and asserts it before changing that client's move.
    const auto retail = window->core->wow_clients.at(0);
    ASSERT_EQ(retail->client_flavor, "retail");
    // Every move whose target is Retail's Tavro folder throws. This covers the new copy moving in
    // and the previous copy moving back, so the previous copy must be kept under another name.
    // Other moves go to fs::rename.
    retail->install_move = [addons = retail->addon_path](const fs::path& from, const fs::path& to) {
        if (to == addons / "Tavro") {
            throw fs::filesystem_error("injected failure", from, to,
                                       std::make_error_code(std::errc::io_error));
        }
        fs::rename(from, to);
    };

    update_tavro();
    ASSERT_EQ(dialogs.errors().size(), 1u);
    const std::string box = dialogs.errors()[0];
    const auto rescued = log_lines_starting("[ERROR] The previous copy of ");
    ASSERT_EQ(rescued.size(), 1u);
    // " kept in " is 9 characters long, so the rescue path is everything after its last
    // occurrence.
    const std::string rescued_path = rescued[0].substr(rescued[0].rfind(" kept in ") + 9);
    // The rescued copy sits directly in Retail's AddOns folder and still holds the old core.lua.
    EXPECT_EQ(fs::path(rescued_path).parent_path(), addons("_retail_"));
    EXPECT_EQ(file_content(fs::path(rescued_path) / "core.lua"), "-- old\n");
    // One paragraph per flavor, after the line that names them all.
    std::map<std::string, std::string> paragraphs;
    std::string header;
    // Splits the box at blank lines. When no "\n\n" is left, find returns npos and min clamps end
    // to the size, so the last paragraph is kept; at then passes the size and the loop ends. For
    // example, "H\n\nRetail: x" gives the header "H" and the paragraph "Retail: x".
    for (std::size_t at = 0, end = 0; at < box.size(); at = end + 2) {
        end = std::min(box.find("\n\n", at), box.size());
        const std::string paragraph = box.substr(at, end - at);
        if (header.empty()) {
            header = paragraph;
        } else {
            // Each paragraph is keyed by the text before its first colon, which is the flavor's
            // shown name.
            paragraphs[paragraph.substr(0, paragraph.find(':'))] = paragraph;
        }
    }
    // Maps client flavors to the names the box shows; the header lists them in client order,
    // joined with ", ".
    const std::map<std::string, std::string> shown = {
        {"retail", "Retail"}, {"classic", "Classic"}, {"classic_era", "Classic Era"}};
    std::string flavors;
    for (const auto& flavor : client_flavors()) {
        flavors += (flavors.empty() ? "" : ", ") + shown.at(flavor);
    }
    EXPECT_EQ(header, "Failed to install Tavro in: " + flavors + ".");
    const std::map<std::string, std::string> endings = {
        {"Retail", "\nThe previous version could not be put back. It is kept in:\n" + rescued_path},
        {"Classic", "\nThe previous version was kept there."},
        {"Classic Era", "\nTavro was not installed there before."}};
    // Exactly one paragraph per failing flavor; any other paragraph would change the count.
    ASSERT_EQ(paragraphs.size(), endings.size()) << box;
    for (const auto& [flavor, ending] : endings) {
        EXPECT_TRUE(paragraphs[flavor].ends_with(ending)) << paragraphs[flavor];
    }
    // Classic was refused before any move, so its 13.74 copy is still there.
    EXPECT_NE(tavro_toc("_classic_").find("13.74"), std::string::npos);
}

// Development mode lists every flavor folder; a dozen that all fail make a box far taller than any
// screen, which the window cuts to fit.
TEST_F(Actions, ABoxOfManyFailuresIsCutToFitTheScreen) {
    serve_package(tavro_package(true));
    // Turns on development mode before start, so every flavor folder is listed as a client.
    write_file(config_dir() / "config.ini", "[Main]\nptrsupport = True\n");
    for (int test_flavor = 0; test_flavor < 12; ++test_flavor) {
        // Twelve extra flavors that each fail on the Tavro_Media file, which makes 15 clients with
        // the three from SetUp.
        write_file(addons("_test" + std::to_string(test_flavor) + "_") / "Tavro_Media", "a file");
    }
    start_and_evaluate();
    ASSERT_EQ(client_flavors().size(), 15u);

    update_tavro();
    ASSERT_EQ(dialogs.errors().size(), 1u);
    const std::string box = dialogs.errors()[0];
    EXPECT_TRUE(box.starts_with("Failed to install Tavro in: ")) << box;
    // The cut box ends with a newline and a single marker, and its size stays under 2500 bytes.
    // The log still holds all 12 failures.
    EXPECT_TRUE(box.ends_with("\n\xe2\x80\xa6")) << box;
    EXPECT_LT(box.size(), 2500u);
    EXPECT_EQ(count_log("[ERROR] Failed to install: test"), 12u);
}

TEST_F(Actions, TheKeySequenceTogglesDevelopmentModeAndAsksTheServiceAgain) {
    // A _ptr_ folder that is only listed as a client once development mode is on.
    fs::create_directories(addons("_ptr_"));
    start_and_evaluate();
    ASSERT_EQ(server.request_count("/v1/addons"), 1u);
    const fs::path config = config_dir() / "config.ini";
    // Reports whether config.ini holds ptrsupport True, False or neither. It returns a const
    // char*, so callers wrap it in std::string; EXPECT_EQ on two C strings would compare pointers.
    auto ptr_line = [&] {
        const std::string text = file_content(config);
        return text.find("ptrsupport = True") != std::string::npos    ? "True"
               : text.find("ptrsupport = False") != std::string::npos ? "False"
                                                                      : "missing";
    };
    ASSERT_EQ(std::string(ptr_line()), "False");

    // Presses before the ten codes do not matter.
    type({Qt::Key_A, Qt::Key_H, Qt::Key_1});
    // The toggle writes the config, finds the ptr client, asks the catalogue again and evaluates
    // again, so each count rises to 2.
    type(unlock_keys);
    EXPECT_EQ(status(), "Development mode is now enabled!");
    EXPECT_EQ(std::string(ptr_line()), "True");
    EXPECT_EQ(count_log("[INFO] Found client: ptr"), 1u);
    EXPECT_TRUE(server.wait_for_requests("/v1/addons", 2));
    ASSERT_TRUE(wait_for_log("[INFO] Tavro status: ", 2));

    // One other key among the ten: nothing changes.
    std::vector<Qt::Key> wrong = unlock_keys;
    // Changes one key in the middle of the sequence; the mode and the config must stay as they
    // are.
    wrong[5] = Qt::Key_J;
    type(wrong);
    EXPECT_EQ(std::string(ptr_line()), "True");
    EXPECT_EQ(status(), "Development mode is now enabled!");

    // The full sequence again switches the mode back off and makes a third catalogue request.
    type(unlock_keys);
    EXPECT_EQ(status(), "Development mode is now disabled!");
    EXPECT_EQ(std::string(ptr_line()), "False");
    EXPECT_TRUE(server.wait_for_requests("/v1/addons", 3));
}

TEST_F(Actions, TheSettingsIconChoosesAnInstallationAndAlwaysRescans) {
    const fs::path other = dir.path() / "Other Game";
    dir.write_file(other / "World of Warcraft Launcher.exe");
    fs::create_directories(other / "_anniversary_" / "Interface" / "AddOns");
    const fs::path no_launcher = dir.make_folder("no launcher");
    start_and_evaluate();
    const std::string stored = fs::absolute(installation()).lexically_normal().string();

    // Each row gives the folder dialog's answer, the error boxes expected after it and the clients
    // expected after it; an empty answer means the dialog was cancelled.
    const struct {
        const char* label;
        std::string answer;
        std::vector<std::string> errors;
        std::vector<std::string> flavors;
    } rows[] = {
        {"cancelled", "", {}, client_flavors()},
        {"a folder without the launcher",
         no_launcher.string(),
         {"The selected directory doesn't contain World of Warcraft Launcher."},
         client_flavors()},
        {"another installation", other.string(), {}, {"anniversary"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Fresh dialog hooks for each row, so shown() and errors() count only this row's boxes.
        dialogs = HookedDialogs();
        dialogs.answer_folder(row.answer);
        const std::size_t scans = count_log("[INFO] Using WoW installation: ");
        QTest::mouseClick(window->settings_button, Qt::LeftButton);

        ASSERT_EQ(dialogs.shown().size(), 1 + row.errors.size());
        EXPECT_EQ(dialogs.shown()[0].text,
                  "Please select the directory containing World of Warcraft Launcher");
        EXPECT_EQ(dialogs.errors(), row.errors);
        // Every click rescans once, even when the dialog is cancelled or the folder has no
        // launcher.
        EXPECT_EQ(count_log("[INFO] Using WoW installation: "), scans + 1);
        EXPECT_EQ(client_flavors(), row.flavors);
    }
    // The first scan is the one at start, and it uses the installation path in absolute,
    // normalised form.
    EXPECT_EQ(log_lines_starting("[INFO] Using WoW installation: ").front(),
              "[INFO] Using WoW installation: " + stored);
    // Only the successful choice is logged as set manually, and only the folder without a launcher
    // logs the find failure below.
    EXPECT_EQ(
        log_lines_starting("[INFO] WoW installation path set manually: "),
        std::vector<std::string>{"[INFO] WoW installation path set manually: " + other.string()});
    EXPECT_EQ(log_lines_starting("[ERROR] Failed to find WoW installation.").size(), 1u);
    EXPECT_TRUE(desktop.folders.empty());
}

TEST_F(Actions, ShiftAndTheSettingsIconOpensTheBackupsFolderOnly) {
    start_and_evaluate();
    QTest::mouseClick(window->settings_button, Qt::LeftButton, Qt::ShiftModifier);
    // A quick second click arrives as a double click; it is a press as well.
    QTest::mouseDClick(window->settings_button, Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_GE(desktop.folders.size(), 2u);
    for (const auto& [os, folder] : desktop.folders) {
        EXPECT_EQ(os, "Linux");
        EXPECT_EQ(folder, (config_dir() / "Backups").string());
    }
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(Actions, AnUnreachableServiceHoldsTheAddonControlsUntilARefreshReachesIt) {
    GuiOptions gui_options = options();
    // Port 1 on the loopback address, so no catalogue can be fetched.
    gui_options.core.api_base_url = "https://127.0.0.1:1";
    start(gui_options);
    ASSERT_TRUE(wait_for_log("[ERROR] API failed to respond."));
    EXPECT_EQ(dialogs.errors(),
              std::vector<std::string>{"Quelm API failed to respond. Please try again later."});
    // What needs the catalogue is off; another installation can still be chosen.
    for (auto* control : {window->tavro->button, window->tavro->delete_button,
                          window->quelm->button, window->quelm->delete_button}) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    EXPECT_TRUE(window->settings_button->isEnabled());
    EXPECT_TRUE(window->tavro->changelog_button->isEnabled());
    EXPECT_TRUE(window->ui_disabled);
    // With no status yet, the button shows a single space as its text.
    EXPECT_EQ(window->tavro->button->text().toStdString(), " ");

    // Points the core at the test server; the refresh enables the controls at once and then
    // evaluates.
    window->core->api_base_url = server.url("");
    window->refresh_gui();
    EXPECT_TRUE(all_controls(true));
    ASSERT_TRUE(wait_for_log("[INFO] Tavro status: "));
    EXPECT_EQ(window->tavro->button->text().toStdString(), "Update available");
}

TEST_F(Actions, ARefreshWithoutUsableClientsClearsThePanelsUntilOneIsFound) {
    // A folder with only the launcher in it, so no usable client is found there.
    const fs::path empty = dir.path() / "Empty Game";
    dir.write_file(empty / "World of Warcraft Launcher.exe");
    start_and_evaluate();

    dialogs.answer_folder(empty.string());
    QTest::mouseClick(window->settings_button, Qt::LeftButton);
    EXPECT_EQ(dialogs.errors(),
              std::vector<std::string>{"Provided installation path doesn't contain any usable WoW "
                                       "clients."});
    EXPECT_EQ(log_lines_starting("[ERROR] ").back(), "[ERROR] Not found any usable client.");
    EXPECT_TRUE(window->ui_disabled);
    EXPECT_FALSE(window->tavro->button->isEnabled());
    EXPECT_FALSE(window->quelm->button->isEnabled());
    EXPECT_TRUE(window->settings_button->isEnabled());
    EXPECT_TRUE(window->tavro->changelog_button->isEnabled());

    // Nothing of the previous installation stays: the panels are as before the first
    // evaluation, and the status line says why.
    EXPECT_EQ(status(), "No usable WoW client was found.");
    for (const auto& name : {"Tavro", "Quelm"}) {
        SCOPED_TRACE(name);
        AddonPanel* widgets = window->panel(name);
        EXPECT_EQ(widgets->button->text().toStdString(), " ");
        EXPECT_EQ(widgets->version.get(), "");
        EXPECT_EQ(widgets->tooltip.text(), "");
        // cell_of gives nothing for a button that is out of the grid; the delete button is also
        // hidden and disabled.
        EXPECT_FALSE(cell_of(widgets->delete_button));
        EXPECT_TRUE(widgets->delete_button->isHidden());
        EXPECT_FALSE(widgets->delete_button->isEnabled());
        // The panel's statuses go back to a single "Global" entry that is unknown.
        EXPECT_EQ(
            window->session->statuses(name).entries(),
            (std::vector<std::pair<std::string, AddonStatus>>{{"Global", AddonStatus::unknown}}));
    }

    // A removal has nothing to act on: no question, no success.
    const std::string status_before = status();
    // With no clients, both clicks do nothing: no question, no download, the same status and
    // Retail's files untouched.
    window->click_delete_button("Tavro");
    window->click_addon_button("Tavro");
    EXPECT_TRUE(dialogs.questions().empty());
    EXPECT_EQ(count_log("[INFO] Uninstalling: "), 0u);
    EXPECT_EQ(count_log("[INFO] Downloading: "), 0u);
    EXPECT_EQ(status(), status_before);
    EXPECT_TRUE(fs::exists(addons("_retail_") / "Tavro"));
    EXPECT_TRUE(window->settings_button->isEnabled());

    const std::size_t evaluations = count_log("[INFO] Tavro status: ");
    dialogs.answer_folder(installation().string());
    QTest::mouseClick(window->settings_button, Qt::LeftButton);
    EXPECT_TRUE(all_controls(true));
    EXPECT_FALSE(window->ui_disabled);
    EXPECT_EQ(status(), "Found 3 usable WoW clients.");
    ASSERT_TRUE(wait_for_log("[INFO] Tavro status: ", evaluations + 1));
    EXPECT_EQ(window->tavro->button->text().toStdString(), "Update available");
    // Choosing the original installation again brings back the three clients, and the delete
    // button returns to its grid cell.
    EXPECT_EQ(cell_of(window->tavro->delete_button), (GridCell{2, 2, 1}));
}

TEST_F(Actions, APackageArrivingAfterTheCatalogueWasEmptiedCountsAsAFailedDownload) {
    start_and_evaluate();
    gate->store(false);
    QTest::mouseClick(window->tavro->button, Qt::LeftButton);
    // Waits until the request has reached the server, so the download is in flight when the
    // catalogue fails.
    ASSERT_TRUE(server.wait_for_requests("/packages/Tavro.zip", 1));

    // Development mode on while the package is on its way, and the service no longer answers.
    server.answer("/v1/addons", 503, "down");
    // Toggling development mode fetches the catalogue again. The fetch fails on the 503, which
    // clears the catalogue and disables the controls.
    type(unlock_keys);
    ASSERT_TRUE(wait_for_log("[ERROR] API failed to respond."));
    EXPECT_TRUE(all_controls(false));

    gate->store(true);
    // The package arrives after the catalogue is gone, so it is treated as a failed download and
    // nothing is installed.
    ASSERT_TRUE(wait_for_log("[ERROR] Failed to download the addon package."));
    EXPECT_EQ(count_log("[INFO] Installing: "), 0u);
    EXPECT_EQ(dialogs.errors(),
              (std::vector<std::string>{
                  "Quelm API failed to respond. Please try again later.",
                  "Failed to download the addon package. Please try again later."}));
    // Still without a catalogue: only what does not need it comes back.
    EXPECT_FALSE(window->tavro->button->isEnabled());
    EXPECT_FALSE(window->tavro->delete_button->isEnabled());
    EXPECT_TRUE(window->settings_button->isEnabled());
    EXPECT_TRUE(window->quelm->changelog_button->isEnabled());
    EXPECT_NE(tavro_toc("_retail_").find("13.74"), std::string::npos);
}

// Another run of the program (here another thread, which the lock treats alike) changes the
// addons: the window's install waits no longer than its patience, changes nothing and says why.
TEST_F(Actions, AnInstallWhileAnotherRunHoldsTheChangeLockChangesNothing) {
    GuiOptions gui_options = options();
    // The window gives up on the lock after 300 ms.
    gui_options.core.lock_patience = std::chrono::milliseconds(300);
    start(std::move(gui_options));
    // start() with custom options does not wait for an evaluation, so the Quelm status line is the
    // sign that evaluation has run.
    ASSERT_TRUE(wait_for_log("[INFO] Quelm status: "));
    const auto before = folder_tree(installation());
    std::promise<void> taken;
    std::promise<void> release;
    std::thread other([&] {
        // Takes the lock in the shared configuration folder and holds it until release is set.
        const auto lock = ChangeLock::acquire(config_dir(), change_lock_patience);
        taken.set_value();
        release.get_future().wait();
    });
    // Waits until the other thread holds the lock before clicking, so the install always meets a
    // held lock.
    taken.get_future().wait();
    QTest::mouseClick(window->tavro->button, Qt::LeftButton);
    // The result is stored and the assertion comes after join: a failing ASSERT returning while
    // the thread is still joinable would destroy the std::thread and call std::terminate.
    const bool shown = wait_for([&] { return !dialogs.errors().empty(); });
    release.set_value();
    other.join();
    ASSERT_TRUE(shown);
    EXPECT_EQ(dialogs.errors(), std::vector<std::string>{change_lock_busy_text});
    EXPECT_EQ(status(), "Tavro update failed.");
    EXPECT_TRUE(all_controls(true));
    // The whole installation tree equals the snapshot, so no flavor was touched.
    EXPECT_EQ(folder_tree(installation()), before);
}

// A scheduled run (quelm-client --update, another process) holds the change lock, stalled on its
// package, when the window's install starts: the window waits for it, then installs. The log,
// which both add to, shows every change of the run before any of the window's.
TEST_F(Actions, AnInstallWaitsForAScheduledRunThatHoldsTheChangeLock) {
    start_and_evaluate();
    // Only the first request for the package, the scheduled run's, waits behind the gate.
    auto requests = std::make_shared<std::atomic<int>>(0);
    // Replaces the fixture's route with one that counts requests; fetch_add returns the earlier
    // count, so only the request that sees 0 polls the gate.
    server.route("/packages/Tavro.zip", [gate = gate, requests, package = tavro_package()](
                                            const httplib::Request&, httplib::Response& res) {
        if (requests->fetch_add(1) == 0) {
            while (!gate->load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        res.set_content(package, "application/zip");
    });
    gate->store(false);
    // The run shares the window's configuration folder, so its lock and its log.
    const fs::path home = dir.make_folder("home");
    // The link makes the child's configuration folder under this home the window's own folder.
    fs::create_directory_symlink(config_dir(), home / "QuelmClient");
    const ScopedEnv config_home("XDG_CONFIG_HOME", home.string());
    const ScopedEnv api("QUELMCLIENT_API_URL", server.url(""));
    // The child must trust the test server's certificate to reach it over HTTPS.
    const ScopedEnv bundle("QUELMCLIENT_CA_BUNDLE", TestHttpsServer::certificate().string());
    const ScopedEnv no_display("DISPLAY", std::nullopt);
    // Runs the client with --update; the output it captures is checked later for the run's summary
    // line.
    ChildProcess run({QUELM_CLIENT_EXE, "--update"}, ChildProcess::Output::capture,
                     ChildProcess::Output::discard);
    // The run has asked for the package and is now stalled behind the gate while it holds the
    // lock.
    ASSERT_TRUE(server.wait_for_requests("/packages/Tavro.zip", 1));

    // The window's thread waits inside its install from here on: another thread lets the run go
    // on once the window says that it waits (or after a while, so that a window that does not
    // wait fails the checks below rather than hanging).
    std::thread opener([&, log_file = config_dir() / "log.txt"] {
        // Gives up after 20 seconds and opens the gate anyway, so a window that never logs its
        // wait fails the checks below instead of hanging.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < give_up) {
            const auto lines = log_lines(log_file);
            if (std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                    return line.starts_with("[INFO] Waiting up to ");
                })) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        gate->store(true);
    });
    // Blocks this thread in the window's install until the run lets go of the lock; only the
    // opener thread can open the gate meanwhile.
    update_tavro();
    opener.join();
    // Reads the run's output for up to 60 seconds; the exit code and the output both appear in the
    // failure messages.
    const std::string output = run.read_all(std::chrono::seconds(60));
    EXPECT_EQ(run.wait(), 0) << output;
    EXPECT_NE(output.find("Tavro 13.74 -> 13.80"), std::string::npos) << output;

    const auto lines = log();
    // The run's closing log line divides the shared log into the run's part and the window's part.
    const auto run_ended =
        std::find(lines.begin(), lines.end(), "[INFO] Every addon is up to date now.");
    ASSERT_NE(run_ended, lines.end());
    const auto installs = [](auto from, auto to) {
        return std::count_if(from, to, [](const std::string& line) {
            return line.starts_with("[INFO] Installing: ");
        });
    };
    // Three installs before the run's closing line and three after it show that the window did not
    // change anything while the run held the lock.
    EXPECT_EQ(installs(lines.begin(), run_ended), 3) << "the run's installs, and only those";
    EXPECT_EQ(installs(run_ended, lines.end()), 3) << "the window's, after the run's";
    EXPECT_EQ(status(), "Tavro update was completed successfully!");
    for (const auto& flavor : flavor_folders) {
        EXPECT_NE(tavro_toc(flavor).find("13.80"), std::string::npos) << flavor;
    }
}
