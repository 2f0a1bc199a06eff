// The Windows replacement: the zip package is staged beside the program, then its files take
// their places, all of them or none.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/zip_builder.h"
#include "update/self_update_fixture.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Tree = std::map<std::string, std::string>;

namespace {

const std::string install_failed =
    "[ERROR] Automatic client update failed while installing the package.";

class WindowsUpdate : public SelfUpdateFixture {
  protected:
    void SetUp() override {
        os = "Windows";
        lay_out_old_program();
    }

    void lay_out_old_program() {
        fs::remove_all(app);
        desktop.started.clear();
        dialogs.answer_yes_no(true);
        install_old_program();
        put_file(app / "README.txt", "old readme");
        put_file(app / "Media" / "logo.png", "old logo");
        put_file(app / "Media" / "old-only.png", "kept");
        put_file(app / "Media" / "icons" / "a.png", "old a");
        put_file(app / "settings.ini", "the user's own");
        fs::create_symlink("README.txt", app / "notes.txt");
        before = folder_tree(app);
    }

    // Nested folders, some there already and some new; a file where a link stands.
    static ZipBuilder package() {
        return ZipBuilder()
            .file("Quelm Client.exe", "new program")
            .file("README.txt", "new readme")
            .file("Media/logo.png", "new logo")
            .file("Media/icons/a.png", "new a")
            .file("Media/icons/b.png", "new b")
            .file("plugins/styles/qwindows.dll", "new style")
            .folder("plugins/empty/")
            .file("notes.txt", "new notes");
    }

    // The update failed while installing, said so, and left the program folder as it was.
    void expect_unchanged_after_failure() const {
        const auto lines = log();
        ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
        EXPECT_EQ(lines[2], install_failed);
        EXPECT_EQ(dialogs.errors().back(), "Failed to install the update package.");
        EXPECT_EQ(folder_tree(app), before);
        EXPECT_TRUE(desktop.started.empty());
    }

    Tree before;
};

TEST_F(WindowsUpdate, ReplacesEveryFileOfThePackageAndKeepsTheOthers) {
    release(package().bytes());
    EXPECT_EQ(run(), UpdateOutcome::updated);
    EXPECT_EQ(folder_tree(app), (Tree{{"Quelm Client.exe", "new program"},
                                      {"Quelm Client.exe.old", "old program"},
                                      {"README.txt", "new readme"},
                                      {"Media", "<folder>"},
                                      {"Media/logo.png", "new logo"},
                                      {"Media/old-only.png", "kept"},
                                      {"Media/icons", "<folder>"},
                                      {"Media/icons/a.png", "new a"},
                                      {"Media/icons/b.png", "new b"},
                                      {"plugins", "<folder>"},
                                      {"plugins/styles", "<folder>"},
                                      {"plugins/styles/qwindows.dll", "new style"},
                                      {"plugins/empty", "<folder>"},
                                      {"notes.txt", "new notes"},
                                      {"settings.ini", "the user's own"}}));
    EXPECT_EQ(desktop.started,
              (std::vector<RecordingDesktop::Started>{{{executable().string()}, false}}));
    EXPECT_EQ(dialogs.errors(), Lines{});
}

// Each is refused after the package is staged and before anything in the program folder moves.
TEST_F(WindowsUpdate, APackageThatCannotTakeThePlaceOfTheProgramChangesNothing) {
    const std::map<std::string, std::string> packages = {
        {"no executable", ZipBuilder()
                              .file("QuelmClient.exe", "misnamed")
                              .file("README.txt", "new readme")
                              .file("Media/logo.png", "new logo")
                              .file("plugins/styles/qwindows.dll", "new style")
                              .bytes()},
        {"executable is a folder",
         ZipBuilder().file("Quelm Client.exe/x", "x").file("README.txt", "new").bytes()},
        {"executable only below the top",
         ZipBuilder().file("bin/Quelm Client.exe", "new program").bytes()},
        {"file where a folder is",
         ZipBuilder().file("Quelm Client.exe", "new").file("Media", "a file").bytes()},
        {"folder where a file is", package().file("settings.ini/x", "x").bytes()},
        {"file at the leftover's place",
         package().file("Quelm Client.exe.old", "new leftover").bytes()},
        {"leftover's place spelled otherwise",
         package().file("quelm client.EXE.OLD", "new leftover").bytes()},
        {"not a zip", "<html>not a zip</html>"},
    };
    for (const auto& [label, bytes] : packages) {
        SCOPED_TRACE(label);
        dialogs.answer_yes_no(true);
        int moves = 0;
        options.move = [&](const fs::path& from, const fs::path& to) {
            ++moves;
            fs::rename(from, to);
        };
        release(bytes);
        EXPECT_EQ(run(), UpdateOutcome::carry_on);
        expect_unchanged_after_failure();
        EXPECT_EQ(moves, 0);
    }
}

// Each move of a successful update is made to fail in turn, before it moves the file and after
// it did (as a failure reported late would): every time, all files are put back.
TEST_F(WindowsUpdate, AMoveThatFailsAnywherePutsEveryFileBack) {
    int failed_runs = 0;
    for (const bool moved_anyway : {false, true}) {
        for (int failing = 1;; ++failing) {
            SCOPED_TRACE(testing::Message() << "move " << failing << ", moved " << moved_anyway);
            lay_out_old_program();
            release(package().bytes());
            int moves = 0;
            options.move = [&](const fs::path& from, const fs::path& to) {
                if (++moves == failing) {
                    if (moved_anyway) {
                        fs::rename(from, to);
                    }
                    throw fs::filesystem_error(
                        "injected failure", from, to,
                        std::make_error_code(std::errc::device_or_resource_busy));
                }
                fs::rename(from, to);
            };
            if (run() == UpdateOutcome::updated) {
                // The last move puts the new executable in place: reported as failed but made,
                // the update is made.
                EXPECT_EQ(moves, moved_anyway ? failing : failing - 1);
                break;
            }
            ++failed_runs;
            expect_unchanged_after_failure();
            EXPECT_NE(log()[3].find("the previous program was put back"), std::string::npos);
        }
    }
    // Four files aside, six files in, the executable to the leftover and the new executable.
    EXPECT_EQ(failed_runs, 12 + 11);
}

// Another program (a virus scanner, an indexer) holds a file of the program folder: its move is
// tried again until the program lets go, and the update is undone when it holds on too long.
TEST_F(WindowsUpdate, AFileHeldByAnotherProgramIsMovedOnceItIsLetGo) {
    const Tree updated = {
        {"Quelm Client.exe", "new program"}, {"Quelm Client.exe.old", "old program"},
        {"README.txt", "new readme"},        {"Media", "<folder>"},
        {"Media/logo.png", "new logo"},      {"Media/old-only.png", "kept"},
        {"Media/icons", "<folder>"},         {"Media/icons/a.png", "new a"},
        {"Media/icons/b.png", "new b"},      {"plugins", "<folder>"},
        {"plugins/styles", "<folder>"},      {"plugins/styles/qwindows.dll", "new style"},
        {"plugins/empty", "<folder>"},       {"notes.txt", "new notes"},
        {"settings.ini", "the user's own"}};
    struct Hold {
        const char* label;
        fs::path file;
        int refusals;
        std::chrono::milliseconds patience;
    };
    for (const auto& hold :
         {Hold{"old file, let go", app / "README.txt", 3, std::chrono::seconds(20)},
          Hold{"new executable, let go", executable(), 2, std::chrono::seconds(20)},
          Hold{"old file, held on", app / "README.txt", 1000, std::chrono::milliseconds(400)}}) {
        SCOPED_TRACE(hold.label);
        lay_out_old_program();
        release(package().bytes());
        options.held_file_patience = hold.patience;
        int refused = 0;
        options.move = [&](const fs::path& from, const fs::path& to) {
            // The new executable is held at its place, the old file where it is.
            const bool held = hold.file == executable() ? to == executable() : from == hold.file;
            if (held && refused < hold.refusals) {
                ++refused;
                throw fs::filesystem_error(
                    "held", from, to, std::make_error_code(std::errc::device_or_resource_busy));
            }
            fs::rename(from, to);
        };
        if (hold.refusals < 1000) {
            EXPECT_EQ(run(), UpdateOutcome::updated);
            EXPECT_EQ(refused, hold.refusals);
            EXPECT_EQ(folder_tree(app), updated);
        } else {
            EXPECT_EQ(run(), UpdateOutcome::carry_on);
            // Tried again after each growing pause, until the patience ran out.
            EXPECT_GE(refused, 3);
            expect_unchanged_after_failure();
        }
    }
}

// When something takes a moved file's place before it can go back, the update says so and keeps
// the files it could not put back.
TEST_F(WindowsUpdate, AFileThatCannotBePutBackIsKeptAndNamed) {
    release(package().bytes());
    fs::path aside;
    options.move = [&](const fs::path& from, const fs::path& to) {
        if (from == app / "README.txt") {
            aside = to;
        }
        if (to == app / "Media" / "icons" / "b.png") {
            put_file(app / "README.txt" / "in the way", "x");
            throw fs::filesystem_error("injected failure", from, to,
                                       std::make_error_code(std::errc::io_error));
        }
        fs::rename(from, to);
    };
    EXPECT_EQ(run(), UpdateOutcome::carry_on);
    const auto lines = log();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], install_failed);
    EXPECT_NE(lines[3].find("could not be put back whole"), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find(aside.parent_path().string()), std::string::npos) << lines[3];
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(file_content(aside), "old readme");
    // Everything else is back.
    auto expected = before;
    expected.erase("README.txt");
    auto now = folder_tree(app);
    EXPECT_EQ(now.erase("README.txt"), 1u);
    for (auto it = now.begin(); it != now.end();) {
        const bool below =
            it->first.starts_with("README.txt/") || it->first.starts_with(".quelm-update-");
        it = below ? now.erase(it) : std::next(it);
    }
    EXPECT_EQ(now, expected);
}

}  // namespace
