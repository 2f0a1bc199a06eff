// After the user agreed: download, signature check, replacement per system, relaunch.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "platform/platform.h"
#include "support/tar_builder.h"
#include "support/zip_builder.h"
#include "update/self_update_fixture.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Tree = std::map<std::string, std::string>;
using Compression = TarBuilder::Compression;

namespace {

const std::string found = "[INFO] Found new client version: 1.2";
const std::string started = "[INFO] Automatic client update started.";
const std::string download_failed =
    "[ERROR] Automatic client update failed due unsuccessful package download.";
const std::string install_failed =
    "[ERROR] Automatic client update failed while installing the package.";

std::string linux_package(Compression compression = Compression::xz) {
    return TarBuilder()
        .file("quelm-client", "new program", 0644)
        .file("README", "not used")
        .bytes(compression);
}

std::vector<RecordingDesktop::Started> started_once(std::vector<std::string> arguments, bool wait) {
    return {{std::move(arguments), wait}};
}

// SetUp queues one "yes". Tests that run the update more than once queue a new answer before each
// run.
class SelfUpdateInstall : public SelfUpdateFixture {
  protected:
    void SetUp() override { dialogs.answer_yes_no(true); }

    // The log must hold the three lines of an agreed update, then `last` with the failure's
    // report on the line after it.
    void expect_failure_logged(const std::string& last) const {
        const auto lines = log();
        ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
        EXPECT_EQ((Lines{lines[0], lines[1], lines[2]}), (Lines{found, started, last}));
        EXPECT_FALSE(lines[3].empty());
        // The report follows the error as a continuation line. A leading '[' would make it look
        // like a new log entry with its own level.
        EXPECT_NE(lines[3].front(), '[');
    }
};

TEST_F(SelfUpdateInstall, ReplacesTheLinuxExecutableFromEveryTarCompression) {
    for (const auto compression :
         {Compression::none, Compression::gzip, Compression::bzip2, Compression::xz}) {
        // Traces the compression as its underlying number.
        SCOPED_TRACE(static_cast<int>(compression));
        fs::remove_all(app);
        install_old_program();
        // The older leftover is overwritten: afterwards .old holds the program that was running.
        put_file(leftover(), "older program");
        desktop.started.clear();
        dialogs.answer_yes_no(true);
        release(linux_package(compression));

        EXPECT_EQ(run(), UpdateOutcome::updated);
        EXPECT_EQ(folder_tree(app),
                  (Tree{{"quelm-client", "new program"}, {"quelm-client.old", "old program"}}));
        // 0755 although the archive entry was 0644: the installed executable is given its mode,
        // not the archive's.
        EXPECT_EQ(fs::status(executable()).permissions(), fs::perms(0755));
        // The new program is relaunched with its path as the only argument and is not waited for.
        EXPECT_EQ(desktop.started, started_once({executable().string()}, false));
        EXPECT_EQ(log(), (Lines{found, started}));
    }
    EXPECT_EQ(dialogs.errors(), Lines{});
    // The signature is the last request of the run, after the package itself.
    EXPECT_EQ(server.requests().back().path, "/v1/client/linux.minisig");
    EXPECT_EQ(server.requests().back().header("User-Agent"), "QuelmClient/1.1.1");
}

// Nothing on disk changes and nothing starts when the package is missing or not ours.
TEST_F(SelfUpdateInstall, ARefusedDownloadEndsTheProgramAndChangesNothing) {
    const std::string package = linux_package();
    // Each row breaks one thing about the package, its signature or the build's key. Each must end
    // as a failed download with no change on disk.
    const std::map<std::string, std::function<void(SelfUpdateInstall&)>> setups = {
        {"package 404",
         [](SelfUpdateInstall& t) { t.server.answer_html("/v1/client/linux", 404); }},
        {"signature 404",
         [&](SelfUpdateInstall& t) {
             t.server.answer("/v1/client/linux", 200, package);
             t.server.answer_html("/v1/client/linux.minisig", 404);
         }},
        {"signature of other bytes",
         [&](SelfUpdateInstall& t) {
             t.publish(package, package_comment("1.2", "linux"));
             // The signature was made over `package`. Serving other bytes afterwards makes it no
             // longer match.
             t.server.answer("/v1/client/linux", 200, package + "tampered");
         }},
        {"another key",
         [&](SelfUpdateInstall& t) {
             // The signature comes from the stranger's key, while the build holds the release key.
             t.publish(package, package_comment("1.2", "linux"), other_keys());
         }},
        {"another version",
         [&](SelfUpdateInstall& t) { t.publish(package, package_comment("1.1.1", "linux")); }},
        {"another system",
         [&](SelfUpdateInstall& t) { t.publish(package, package_comment("1.2", "windows")); }},
        {"no key in the build",
         [&](SelfUpdateInstall& t) {
             t.publish(package, package_comment("1.2", "linux"));
             // With no public key in the build, even a correct signature is refused.
             t.options.public_key.clear();
         }},
    };
    install_old_program();
    announce("1.2");
    for (const auto& [label, setup] : setups) {
        SCOPED_TRACE(label);
        dialogs.answer_yes_no(true);
        // Restores the key on every row, because the "no key in the build" row clears it.
        options.public_key = release_keys().public_key();
        setup(*this);
        // A refused download ends as `failed`, while the install failures below end as `carry_on`
        // with the old program kept.
        EXPECT_EQ(run(), UpdateOutcome::failed);
        expect_failure_logged(download_failed);
        EXPECT_EQ(dialogs.errors().back(), "Failed to download the update package.");
        EXPECT_EQ(folder_tree(app), (Tree{{"quelm-client", "old program"}}));
    }
    // One error dialog per row: the dialogs keep every error across rows.
    EXPECT_EQ(dialogs.errors().size(), setups.size());
    EXPECT_TRUE(desktop.started.empty());
}

// A signed package that is broken or hostile is refused while the old program keeps running.
TEST_F(SelfUpdateInstall, AnUnusableTarPackageLeavesTheOldProgramInPlace) {
    // Each builder's bytes are signed as a genuine release by release(). Any refusal therefore
    // comes from unpacking and checking the contents, not from the signature.
    const std::map<std::string, TarBuilder> packages = {
        {"climbs out", TarBuilder().file("quelm-client", "new").file("../evil", "x")},
        {"absolute path",
         TarBuilder().file("quelm-client", "new").file("/tmp/quelm-update-absolute", "x")},
        {"link outside", TarBuilder().file("quelm-client", "new").symlink("lib", "../..")},
        {"executable links outside", TarBuilder().symlink("quelm-client", "/bin/sh")},
        {"hard link", TarBuilder().file("a", "new").hardlink("quelm-client", "a")},
        {"device", TarBuilder().file("quelm-client", "new").char_device("null")},
        {"no executable", TarBuilder().file("quelm-client-2", "new")},
        {"executable is a folder", TarBuilder().folder("quelm-client").file("quelm-client/x", "")},
        {"executable is a link inside", TarBuilder().file("a", "new").symlink("quelm-client", "a")},
    };
    for (const auto& [label, builder] : packages) {
        SCOPED_TRACE(label);
        install_old_program();
        dialogs.answer_yes_no(true);
        release(builder.bytes(Compression::gzip));
        // The old program keeps running: `carry_on`, not `failed`.
        EXPECT_EQ(run(), UpdateOutcome::carry_on);
        expect_failure_logged(install_failed);
        EXPECT_EQ(dialogs.errors().back(), "Failed to install the update package.");
        // Also no temporary folder is left, and nothing was written beside the program's folder.
        EXPECT_EQ(folder_tree(app), (Tree{{"quelm-client", "old program"}}));
        // An entry "../evil" that got out of the staging folder would land beside app in dir.
        EXPECT_EQ(folder_tree(dir.path()).count("evil"), 0u);
    }
    // The absolute-path row would have written outside the test's folder, so that path is checked
    // directly.
    EXPECT_FALSE(fs::exists("/tmp/quelm-update-absolute"));
    EXPECT_TRUE(desktop.started.empty());
}

// The program is linked to the leftover, then the new one is renamed over it: when that rename
// fails, the leftover goes again and the program stays as it was.
TEST_F(SelfUpdateInstall, AReplacementThatFailsMidwayPutsThePreviousExecutableBack) {
    install_old_program();
    fs::permissions(executable(), fs::perms(0700));
    release(linux_package());
    int moves = 0;
    // Counts every move the update asks for and fails the one whose target is the executable
    // itself; any other move is really done.
    options.move = [&](const fs::path& from, const fs::path& to) {
        ++moves;
        if (to == executable()) {
            throw fs::filesystem_error("injected failure", from, to,
                                       std::make_error_code(std::errc::io_error));
        }
        fs::rename(from, to);
    };
    EXPECT_EQ(run(), UpdateOutcome::carry_on);
    // Exactly one move in the whole run: the failing one. Putting the program back does not go
    // through `options.move`.
    EXPECT_EQ(moves, 1);
    expect_failure_logged(install_failed);
    EXPECT_EQ(folder_tree(app), (Tree{{"quelm-client", "old program"}}));
    EXPECT_EQ(fs::status(executable()).permissions(), fs::perms(0700));
    EXPECT_EQ(dialogs.errors(), Lines{"Failed to install the update package."});
    EXPECT_TRUE(desktop.started.empty());
}

// "restored" is reported when the new version was swapped in and then failed to start. "kept" is
// reported when it failed its self-check before any swap.
const std::string restored = "The new version could not start; the previous version was restored.";
const std::string kept = "The new version could not start; the previous version was kept.";
const std::string shell = "#!/bin/sh\n";

// The new executable, really started with --self-check from the staging folder, a script
// standing in for it: one that fails it never takes the program's place.
TEST_F(SelfUpdateInstall, ANewVersionThatFailsItsSelfCheckNeverTakesTheProgramsPlace) {
    struct Check {
        const char* label;
        std::string script;
        std::string reason;  // in the report on the line after the error
        // Ten seconds by default. The hang row shortens it to 1000 ms, and the reason text it
        // expects names that limit.
        std::chrono::milliseconds patience{10'000};
    };
    const std::vector<Check> checks = {
        {"exits with a failure", shell + "exit 3\n", "ended with status 3"},
        {"crashes", shell + "kill -ABRT $$\n", "was ended by a signal"},
        {"hangs", shell + "exec sleep 60\n", "did not end within 1000 ms",
         std::chrono::milliseconds(1000)},
        {"answers another version", shell + "echo 1.1.9\n", "answered \"1.1.9\" instead of"},
        {"answers nothing", shell + "exit 0\n", "answered \"\" instead of"},
    };
    // The self-check really runs the script through the platform code instead of writing
    // `self_check_answer`.
    desktop.start_for_real = true;
    for (const auto& check : checks) {
        SCOPED_TRACE(check.label);
        fs::remove_all(app);
        fs::create_directories(app);
        install_old_program();
        fs::permissions(executable(), fs::perms(0700));
        // A file of the user's in app must outlive every failed check.
        put_file(app / "notes.txt", "the user's");
        // The one of an earlier failed update is replaced.
        put_file(app / "quelm-client.failed", "an earlier failure");
        dialogs.answer_yes_no(true);
        desktop.checked.clear();
        // Each row sets its own limit for the self-check.
        options.self_check_patience = check.patience;
        release(TarBuilder().file("quelm-client", check.script, 0755).bytes(Compression::gzip));

        EXPECT_EQ(run(), UpdateOutcome::carry_on);
        // The failed candidate is kept as quelm-client.failed, replacing the earlier failure's
        // file. The staging folder is gone.
        EXPECT_EQ(folder_tree(app), (Tree{{"quelm-client", "old program"},
                                          {"notes.txt", "the user's"},
                                          {"quelm-client.failed", check.script}}));
        EXPECT_EQ(fs::status(executable()).permissions(), fs::perms(0700));
        expect_failure_logged("[ERROR] " + kept);
        // The report line names why the check failed, such as the exit status or the answer given.
        EXPECT_NE(log().back().find(check.reason), std::string::npos) << log().back();
        EXPECT_EQ(dialogs.errors().back(), kept);
        ASSERT_EQ(desktop.checked.size(), 1u);
        // The check runs the new executable once, with --self-check. It runs from a folder named
        // ".quelm-update-…" directly inside app, not from the program's own place.
        const fs::path checked = desktop.checked[0][0];
        EXPECT_EQ(desktop.checked[0], (Lines{checked.string(), "--self-check"}));
        EXPECT_EQ(checked.filename(), "quelm-client");
        EXPECT_TRUE(checked.parent_path().filename().string().starts_with(".quelm-update-"));
        EXPECT_EQ(checked.parent_path().parent_path(), app);
        // A candidate that fails its check is never started.
        EXPECT_TRUE(desktop.started.empty());
    }
}

// What the self-check cannot see: a new version that answers it, then fails to show its window,
// is started after the swap, waited for, and replaced by the previous one again.
TEST_F(SelfUpdateInstall, ANewVersionThatCannotStartIsRolledBack) {
    struct Start {
        const char* label;
        std::string script;
        bool starts;
    };
    // Every script answers the self-check with "1.2" and exits 0, so only its start after the swap
    // differs between rows.
    const std::string answers = shell + "if [ \"$1\" = --self-check ]; then echo 1.2; exit 0; fi\n";
    // `starts` marks the rows the update must keep. A row fails only when the program ends with a
    // nonzero status or by a signal, within the patience and without a report. A report written
    // before a failure, an exit with status 0, or a run past the patience all count as started.
    const std::vector<Start> starts = {
        {"exits with a failure at once", answers + "exit 3\n", false},
        {"killed by a signal", answers + "kill -9 $$\n", false},
        {"fails after a while", answers + "sleep 0.3; exit 1\n", false},
        {"ends with status 0", answers + "exit 0\n", true},
        {"reports its window, then runs on",
         answers + ": >\"$QUELMCLIENT_UPDATE_REPORT\"; exec sleep 5\n", true},
        {"reports its window, then fails", answers + ": >\"$QUELMCLIENT_UPDATE_REPORT\"; exit 1\n",
         true},
        {"runs on past the patience without a report", answers + "exec sleep 5\n", true},
    };
    desktop.start_for_real = true;
    // 1.5 s: the 0.3 s failure ends inside it, while the 5 s sleeps outlast it.
    options.start_patience = std::chrono::milliseconds(1500);
    for (const auto& start : starts) {
        SCOPED_TRACE(start.label);
        fs::remove_all(app);
        fs::create_directories(app);
        install_old_program();
        put_file(app / "quelm-client.failed", "an earlier failure");
        dialogs.answer_yes_no(true);
        // Errors pile up across rows, so each row compares against the count before it.
        const auto errors_before = dialogs.errors().size();
        release(TarBuilder().file("quelm-client", start.script, 0755).bytes(Compression::gzip));
        if (start.starts) {
            EXPECT_EQ(run(), UpdateOutcome::updated);
            EXPECT_EQ(folder_tree(app), (Tree{{"quelm-client", start.script},
                                              {"quelm-client.old", "old program"},
                                              {"quelm-client.failed", "an earlier failure"}}));
            EXPECT_EQ(log(), (Lines{found, started}));
            EXPECT_EQ(dialogs.errors().size(), errors_before);
        } else {
            EXPECT_EQ(run(), UpdateOutcome::carry_on);
            EXPECT_EQ(folder_tree(app), (Tree{{"quelm-client", "old program"},
                                              {"quelm-client.failed", start.script}}));
            EXPECT_EQ(log(), (Lines{found, started, "[ERROR] " + restored}));
            EXPECT_EQ(dialogs.errors().back(), restored);
        }
        ASSERT_FALSE(desktop.started.empty());
        // Whether kept or rolled back, the last start names the executable's path alone.
        EXPECT_EQ(desktop.started.back().arguments, Lines{executable().string()});
        // No report file is left behind.
        for (const auto& [name, content] : folder_tree(config_dir)) {
            EXPECT_FALSE(name.starts_with("update-report")) << name;
        }
    }
    // Started programs do not inherit the request for a report.
    EXPECT_FALSE(platform::env("QUELMCLIENT_UPDATE_REPORT"));
}

// On Windows the package brings more than the executable. The self-check runs the new one in the
// staging folder beside them; one that fails it changes nothing, and the rollback of one that
// passes it but cannot start puts every file back.
class SelfUpdateWindowsPackage : public SelfUpdateInstall {
  protected:
    // Folder markers are skipped, because put_file creates the parent folders. The release adds a
    // plugins folder that the old install lacks.
    void SetUp() override {
        SelfUpdateInstall::SetUp();
        os = "Windows";
        for (const auto& [name, content] : before) {
            if (content != "<folder>") {
                put_file(app / name, content);
            }
        }
        release(ZipBuilder()
                    .file("Quelm Client.exe", "new program")
                    .file("README.txt", "new readme")
                    .file("Media/logo.png", "new logo")
                    .file("plugins/styles/qwindows.dll", "new style")
                    .bytes());
    }
    // The state after a failure: the old files as they were, plus the new executable kept as
    // "Quelm Client.exe.failed".
    Tree with_failed() const {
        Tree tree = before;
        tree["Quelm Client.exe.failed"] = "new program";
        return tree;
    }

    // "<folder>" is how folder_tree lists a folder. The tree is compared whole, so settings.ini
    // and the old README must survive.
    const Tree before = {{"Quelm Client.exe", "old program"},
                         {"README.txt", "old readme"},
                         {"Media", "<folder>"},
                         {"Media/logo.png", "old logo"},
                         {"settings.ini", "the user's"}};
};

TEST_F(SelfUpdateWindowsPackage, ANewVersionThatFailsItsSelfCheckChangesNothing) {
    Tree beside_checked;
    // The answer names 1.1.9, not the announced 1.2, so the self-check fails.
    desktop.self_check_answer = "1.1.9\r\n";
    // The staging folder is gone once the run ends, so its contents are recorded during the check.
    desktop.on_check = [&](const std::vector<std::string>& arguments) {
        beside_checked = folder_tree(fs::path(arguments[0]).parent_path());
    };
    EXPECT_EQ(run(), UpdateOutcome::carry_on);
    EXPECT_EQ(folder_tree(app), with_failed());
    expect_failure_logged("[ERROR] " + kept);
    EXPECT_EQ(dialogs.errors(), Lines{kept});
    ASSERT_EQ(desktop.checked.size(), 1u);
    // On Windows the staging folder that holds the unpacked package is named "new".
    EXPECT_EQ(fs::path(desktop.checked[0][0]).parent_path().filename(), "new");
    EXPECT_EQ(desktop.checked[0][1], "--self-check");
    // The executable runs from the package as it was unpacked, beside its files.
    EXPECT_EQ(beside_checked, (Tree{{"Quelm Client.exe", "new program"},
                                    {"README.txt", "new readme"},
                                    {"Media", "<folder>"},
                                    {"Media/logo.png", "new logo"},
                                    {"plugins", "<folder>"},
                                    {"plugins/styles", "<folder>"},
                                    {"plugins/styles/qwindows.dll", "new style"}}));
    EXPECT_TRUE(desktop.started.empty());
}

TEST_F(SelfUpdateWindowsPackage, TheRollbackPutsEveryFileBack) {
    // Both rows pass the self-check and then fail to start. In the second, the new version also
    // wrote into its plugins folder before ending with status 1.
    const std::map<std::string, std::function<void(SelfUpdateWindowsPackage&)>> failures = {
        {"cannot be started",
         [](SelfUpdateWindowsPackage& t) { t.desktop.start_succeeds = false; }},
        {"ends with a failure",
         [](SelfUpdateWindowsPackage& t) {
             // Set explicitly because the "cannot be started" row runs first (map order) and
             // leaves start_succeeds false.
             t.desktop.start_succeeds = true;
             t.desktop.start_status = 1;
             // What the new version wrote in the folders it brought goes with them.
             t.desktop.on_start = [&t] { put_file(t.app / "plugins" / "cache", "written"); };
         }},
    };
    for (const auto& [label, failure] : failures) {
        SCOPED_TRACE(label);
        failure(*this);
        dialogs.answer_yes_no(true);
        EXPECT_EQ(run(), UpdateOutcome::carry_on);
        // The plugins folder, with the cache written into it, is gone, and the old README and logo
        // are back.
        EXPECT_EQ(folder_tree(app), with_failed());
        EXPECT_EQ(log().back(), "[ERROR] " + restored);
        EXPECT_EQ(dialogs.errors().back(), restored);
        // Removes the failed copy so the next row starts from `before` again.
        fs::remove(app / "Quelm Client.exe.failed");
    }
}

// A program started by an update to see whether it starts keeps the leftover, which the waiting
// one needs to go back, and reports its window once.
TEST_F(SelfUpdateInstall, ANewVersionOnTrialKeepsTheLeftoverAndReportsItsWindow) {
    install_old_program();
    put_file(leftover(), "the previous program");
    const fs::path report = dir.path() / "report";
    ScopedEnv trial("QUELMCLIENT_UPDATE_REPORT", report.string());
    // The running version is announced, so no update is offered. Only the trial behaviour of the
    // leftover and the report is tested.
    server.answer("/v1/client/version", 200, R"({"version": "1.1.1"})");
    EXPECT_EQ(run(), UpdateOutcome::carry_on);
    EXPECT_EQ(file_io::read(leftover()), "the previous program");
    // The update check itself writes no report; the report appears only when report_window_shown()
    // is called.
    EXPECT_FALSE(fs::exists(report));
    report_window_shown();
    EXPECT_TRUE(fs::exists(report));
    // After reporting, the variable is no longer set.
    EXPECT_FALSE(platform::env("QUELMCLIENT_UPDATE_REPORT"));
}

TEST_F(SelfUpdateInstall, WindowsExtractsTheZipBesideTheMovedExecutable) {
    os = "Windows";
    install_old_program();
    put_file(app / "Media" / "logo.png", "old logo");
    put_file(leftover(), "older program");
    // The zip's logo replaces the old one in place, beside the executable that was moved to .old.
    release(ZipBuilder()
                .file("Quelm Client.exe", "new program")
                .file("Media/logo.png", "new logo")
                .bytes());
    EXPECT_EQ(run(), UpdateOutcome::updated);
    EXPECT_EQ(folder_tree(app), (Tree{{"Quelm Client.exe", "new program"},
                                      {"Quelm Client.exe.old", "old program"},
                                      {"Media", "<folder>"},
                                      {"Media/logo.png", "new logo"}}));
    EXPECT_EQ(desktop.started, started_once({executable().string()}, false));
    // Three requests in order: version, package, signature.
    EXPECT_EQ(requested_paths(),
              (Lines{"/v1/client/version", "/v1/client/windows", "/v1/client/windows.minisig"}));
}

TEST_F(SelfUpdateInstall, WindowsPutsTheExecutableBackWhenThePackageLacksIt) {
    os = "Windows";
    install_old_program();
    // The zip holds no "Quelm Client.exe".
    release(ZipBuilder().file("Other.exe", "new program").bytes());
    EXPECT_EQ(run(), UpdateOutcome::carry_on);
    expect_failure_logged(install_failed);
    EXPECT_EQ(file_io::read(executable()), "old program");
    // The old executable was moved back from the leftover name, and no leftover existed before, so
    // none remains.
    EXPECT_FALSE(fs::exists(leftover()));
}

class SelfUpdateMacos : public SelfUpdateInstall {
  protected:
    void SetUp() override {
        SelfUpdateInstall::SetUp();
        os = "Darwin";
        install_old_program();
        // A file only the old bundle has shows whether the bundle is replaced whole or merged.
        put_file(app / "Quelm Client.app" / "Contents" / "old-only", "old");
    }
    static std::string bundle_zip() {
        return ZipBuilder()
            .folder("Quelm Client.app/")
            .file("Quelm Client.app/Contents/MacOS/Quelm Client", "new program",
                  {.unix_mode = 0100755})
            .file("Quelm Client.app/Contents/Info.plist", "plist")
            .bytes();
    }
    const Tree old_bundle = {{"Quelm Client.app", "<folder>"},
                             {"Quelm Client.app/Contents", "<folder>"},
                             {"Quelm Client.app/Contents/MacOS", "<folder>"},
                             {"Quelm Client.app/Contents/MacOS/Quelm Client", "old program"},
                             {"Quelm Client.app/Contents/old-only", "old"}};
};

TEST_F(SelfUpdateMacos, ReplacesTheWholeBundleAndOpensIt) {
    release(bundle_zip());
    EXPECT_EQ(run(), UpdateOutcome::updated);
    // old-only is gone: the whole bundle was replaced, not merged into.
    EXPECT_EQ(folder_tree(app),
              (Tree{{"Quelm Client.app", "<folder>"},
                    {"Quelm Client.app/Contents", "<folder>"},
                    {"Quelm Client.app/Contents/MacOS", "<folder>"},
                    {"Quelm Client.app/Contents/MacOS/Quelm Client", "new program"},
                    {"Quelm Client.app/Contents/Info.plist", "plist"}}));
    // The execute bit comes from the zip entry's Unix mode.
    EXPECT_NE(fs::status(executable()).permissions() & fs::perms::owner_exec, fs::perms::none);
    // The bundle is opened as a new instance through `open`, and this start is waited for.
    EXPECT_EQ(desktop.started,
              started_once({"open", "-n", "-a", (app / "Quelm Client.app").string()}, true));
    EXPECT_EQ(requested_paths(),
              (Lines{"/v1/client/version", "/v1/client/darwin", "/v1/client/darwin.minisig"}));
}

TEST_F(SelfUpdateMacos, KeepsTheOldBundleWhenTheNewOneCannotBePutInPlace) {
    const std::map<std::string, std::string> packages = {
        {"no bundle", ZipBuilder().file("Other.app/Contents/x", "x").bytes()},
        {"not a zip", "<html>not a zip</html>"},
        {"move fails", bundle_zip()},
    };
    for (const auto& [label, package] : packages) {
        SCOPED_TRACE(label);
        dialogs.answer_yes_no(true);
        release(package);
        // Only the "move fails" row injects a failure. The other rows fail before any bundle is
        // moved.
        options.move = [&, failing = label == "move fails"](const fs::path& from,
                                                            const fs::path& to) {
            // The new bundle's move, not the old one's way back.
            if (failing && to == app / "Quelm Client.app" && from.filename() == to.filename()) {
                throw fs::filesystem_error("injected failure", from, to,
                                           std::make_error_code(std::errc::io_error));
            }
            fs::rename(from, to);
        };
        EXPECT_EQ(run(), UpdateOutcome::carry_on);
        expect_failure_logged(install_failed);
        // In every row the old bundle, with old-only, is back as it was.
        EXPECT_EQ(folder_tree(app), old_bundle);
    }
    EXPECT_TRUE(desktop.started.empty());
}

// Only signed packages get here, but a link out of the bundle would still be installed as a link
// out of the application: the package is refused whole and the old bundle stays.
TEST_F(SelfUpdateMacos, ALinkLeadingOutOfTheBundleRefusesThePackage) {
    const std::map<std::string, std::string> packages = {
        {"absolute link", ZipBuilder()
                              .file("Quelm Client.app/Contents/MacOS/Quelm Client", "new program",
                                    {.unix_mode = 0100755})
                              .symlink("Quelm Client.app/Contents/Resources", "/etc")
                              .bytes()},
        {"link climbing out", ZipBuilder()
                                  .file("Quelm Client.app/Contents/MacOS/Quelm Client",
                                        "new program", {.unix_mode = 0100755})
                                  .symlink("Quelm Client.app/Contents/Resources", "../../..")
                                  .bytes()},
    };
    for (const auto& [label, package] : packages) {
        SCOPED_TRACE(label);
        dialogs.answer_yes_no(true);
        release(package);
        EXPECT_EQ(run(), UpdateOutcome::carry_on);
        expect_failure_logged(install_failed);
        // The report names links as the reason.
        EXPECT_NE(log().back().find("links"), std::string::npos) << log().back();
        EXPECT_EQ(folder_tree(app), old_bundle);
    }
    // One error dialog per package.
    EXPECT_EQ(dialogs.errors(), Lines(2, "Failed to install the update package."));
    EXPECT_TRUE(desktop.started.empty());
}

}  // namespace
