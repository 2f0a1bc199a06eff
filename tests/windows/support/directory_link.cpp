#include "windows/support/directory_link.h"

#include <windows.h>

#include <vector>

#include "platform/platform.h"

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

}  // namespace

DirectoryLink::DirectoryLink(const fs::path& target, const fs::path& link) : link_(link) {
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

DirectoryLink::~DirectoryLink() {
    if (!made_) {
        return;
    }
    // The link goes the way it came.
    if (unix_link_) {
        run_unix({"Z:\\bin\\rm", *unix_link_}, [&] { return !name_exists(link_); });
    } else {
        ::RemoveDirectoryW(link_.c_str());
    }
}
