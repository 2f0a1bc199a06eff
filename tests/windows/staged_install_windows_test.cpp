// The self-update's replacement of the program's files, against files that Windows keeps from
// being moved: a file another program holds open without sharing deletion.
#include "update/held_file_retry.h"
#include "update/staged_install.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// Every name below `folder` but the staging folder, with each file's content.
Tree program_tree(const fs::path& folder) {
    Tree tree;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        const std::string name = platform::path_to_utf8(it->path().lexically_relative(folder));
        if (name.starts_with(".quelm-update")) {
            it.disable_recursion_pending();
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        tree[name] =
            it->is_directory() ? "<folder>" : std::string(std::istreambuf_iterator<char>(in), {});
    }
    return tree;
}

// A file held open by this process the way another program might hold it.
class OpenFile {
  public:
    OpenFile(const fs::path& file, DWORD share)
        : handle_(::CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~OpenFile() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

class WindowsStagedInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        temp.write_file("app/Quelm Client.exe", "old program");
        temp.write_file("app/README.txt", "old readme");
        temp.write_file("app/Media/logo.png", "old logo");
        temp.write_file("app/.quelm-update-1/new/Quelm Client.exe", "new program");
        temp.write_file("app/.quelm-update-1/new/README.txt", "new readme");
        temp.write_file("app/.quelm-update-1/new/Media/logo.png", "new logo");
        temp.write_file("app/.quelm-update-1/new/plugins/styles/qwindows.dll", "new style");
        before = program_tree(app);
    }

    // (windows.h makes MoveFile a macro.)
    void install(const std::function<void(const fs::path&, const fs::path&)>& move =
                     platform::move_file) const {
        install_staged(app / ".quelm-update-1", {app / "Quelm Client.exe", app, move, {}});
    }

    const TempDir temp;
    const fs::path app = temp.path() / "app";
    Tree before;
};

// As the running program's image is: open, but its name may change.
TEST_F(WindowsStagedInstall, TheRunningExecutableGoesToTheLeftover) {
    const OpenFile running(app / "Quelm Client.exe", FILE_SHARE_READ | FILE_SHARE_DELETE);
    ASSERT_TRUE(running.is_open());
    install();
    EXPECT_EQ(program_tree(app), (Tree{{"Quelm Client.exe", "new program"},
                                       {"Quelm Client.exe.old", "old program"},
                                       {"README.txt", "new readme"},
                                       {"Media", "<folder>"},
                                       {"Media\\logo.png", "new logo"},
                                       {"plugins", "<folder>"},
                                       {"plugins\\styles", "<folder>"},
                                       {"plugins\\styles\\qwindows.dll", "new style"}}));
}

TEST_F(WindowsStagedInstall, AFileInUseFailsTheUpdateAndLeavesThePreviousProgramWhole) {
    const OpenFile running(app / "Quelm Client.exe", FILE_SHARE_READ | FILE_SHARE_DELETE);
    const OpenFile in_use(app / "Media" / "logo.png", FILE_SHARE_READ);
    ASSERT_TRUE(in_use.is_open());
    try {
        install();
        FAIL() << "a file in use was replaced";
    } catch (const ReplacementError& failure) {
        EXPECT_NE(std::string(failure.what()).find("the previous program was put back"),
                  std::string::npos)
            << failure.what();
    }
    EXPECT_EQ(program_tree(app), before);
}

// As a virus scanner holds a new file for a moment: the move is tried again until it lets go,
// and the update is undone when it holds on past the patience.
TEST_F(WindowsStagedInstall, AFileHeldForAMomentIsMovedOnceItIsLetGo) {
    const OpenFile running(app / "Quelm Client.exe", FILE_SHARE_READ | FILE_SHARE_DELETE);
    auto held = std::make_unique<OpenFile>(app / "Media" / "logo.png", FILE_SHARE_READ);
    ASSERT_TRUE(held->is_open());
    std::error_code refused;
    try {
        platform::move_file(app / "Media" / "logo.png", app / "elsewhere.png");
    } catch (const fs::filesystem_error& failure) {
        refused = failure.code();
    }
    EXPECT_TRUE(platform::is_held_error(refused)) << refused.value() << " " << refused.message();

    EXPECT_THROW(install(retry_while_held(platform::move_file, std::chrono::milliseconds(300))),
                 ReplacementError);
    EXPECT_EQ(program_tree(app), before);

    std::thread let_go([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        held.reset();
    });
    install(retry_while_held(platform::move_file, std::chrono::seconds(20)));
    let_go.join();
    EXPECT_EQ(program_tree(app).at("Media\\logo.png"), "new logo");
    EXPECT_EQ(program_tree(app).at("Quelm Client.exe"), "new program");
}

}  // namespace
