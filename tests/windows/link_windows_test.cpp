// platform::is_link on Windows. std::filesystem of mingw-w64 follows every link (its
// symlink_status reports the target), so code that must not follow links asks this instead.
//
// A directory link made here stands for a symbolic link or junction that a user made with
// mklink: on Windows the test makes a symbolic link (which needs developer mode, else it is
// skipped); under wine, where CreateSymbolicLinkW creates nothing, it makes a Unix link through
// ln, which wine shows as a reparse point as Windows shows a link.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The Unix path of `path` when running under wine; nothing on Windows.
std::optional<std::string> wine_unix_path(const fs::path& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_name == nullptr) {
        return std::nullopt;
    }
    char* name = unix_name(path.c_str());
    if (name == nullptr) {
        return std::nullopt;
    }
    std::string text = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return text;
}

// Runs a Unix program under wine and waits until `done` holds: wine does not wait for Unix
// programs it starts.
template <typename Done>
bool run_unix(const std::vector<std::string>& arguments, Done done) {
    if (!platform::start_process(arguments, true)) {
        return false;
    }
    for (int i = 0; i < 200 && !done(); ++i) {
        ::Sleep(50);
    }
    return done();
}

bool name_exists(const fs::path& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A directory link from `link` to `target` for the length of a test.
class DirectoryLink {
  public:
    DirectoryLink(const fs::path& target, const fs::path& link) : link_(link) {
        unix_link_ = wine_unix_path(link.parent_path());
        if (unix_link_) {
            *unix_link_ += "/" + platform::path_to_utf8(link.filename());
            const auto unix_target = wine_unix_path(target);
            made_ = unix_target && run_unix({"Z:\\bin\\ln", "-s", *unix_target, *unix_link_},
                                            [&] { return name_exists(link); });
        } else {
            made_ = ::CreateSymbolicLinkW(
                link.c_str(), target.c_str(),
                SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
        }
    }
    // Wine cannot remove a Unix link from the Windows side (its RemoveDirectoryW removes the
    // target), so the link goes the way it came.
    ~DirectoryLink() {
        if (unix_link_) {
            run_unix({"Z:\\bin\\rm", *unix_link_}, [&] { return !name_exists(link_); });
        } else {
            ::RemoveDirectoryW(link_.c_str());
        }
    }
    DirectoryLink(const DirectoryLink&) = delete;
    DirectoryLink& operator=(const DirectoryLink&) = delete;

    bool made() const { return made_; }

  private:
    fs::path link_;
    std::optional<std::string> unix_link_;
    bool made_ = false;
};

}  // namespace

TEST(WindowsLinks, LinkIsToldApartFromWhatItLeadsTo) {
    const TempDir temp;
    const fs::path target = temp.make_folder("devrepo");
    const fs::path file = temp.write_file("devrepo/Tavro.lua", "x");
    const fs::path addons = temp.make_folder("AddOns");
    const DirectoryLink link(target, addons / "Tavro");
    if (!link.made()) {
        GTEST_SKIP() << "this system does not let the test make a directory link";
    }

    EXPECT_TRUE(platform::is_link(addons / "Tavro"));
    EXPECT_FALSE(platform::is_link(target));
    EXPECT_FALSE(platform::is_link(file));
    EXPECT_FALSE(platform::is_link(addons / "Tavro" / "Tavro.lua"));
    EXPECT_FALSE(platform::is_link(addons / "missing"));
}
