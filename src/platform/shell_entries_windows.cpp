/*
 * Writes and reads shell links through the shell's COM link object. Writing and reading each open
 * a ComSession, create the link object and its IPersistFile interface with new_link, and let
 * ComPointer release both. The pointers are declared after the session, so they are released
 * before COM is uninitialized. Writing sets each field, checks every result, saves to a
 * neighbouring temporary file and moves it over the target. Reading loads the file and copies each
 * field out through link_text.
 */
#include "platform/shell_entries.h"
#include "platform/wide_text_windows.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

// The HRESULT becomes the error code in the system category.
[[noreturn]] void fail(HRESULT result, const std::string& what) {
    throw std::system_error(static_cast<int>(result), std::system_category(), what);
}

// COM for this thread while the object lives. A thread that has COM already in the other
// apartment mode (RPC_E_CHANGED_MODE) can use it as it is; only a call that succeeded is undone.
class ComSession {
  public:
    ComSession()
        : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {
        // RPC_E_CHANGED_MODE leaves result_ failed, so the destructor does not uninitialize a COM
        // it did not start.
        if (FAILED(result_) && result_ != RPC_E_CHANGED_MODE) {
            fail(result_, "cannot start COM");
        }
    }
    ~ComSession() {
        if (SUCCEEDED(result_)) {
            ::CoUninitialize();
        }
    }
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;

  private:
    HRESULT result_;
};

// Releases a COM interface when it goes out of scope.
template <typename Interface>
class ComPointer {
  public:
    ComPointer() = default;
    ~ComPointer() {
        if (pointer_ != nullptr) {
            pointer_->Release();
        }
    }
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;
    Interface* operator->() const { return pointer_; }
    void** out() { return reinterpret_cast<void**>(&pointer_); }

  private:
    Interface* pointer_ = nullptr;
};

// A new shell link object and its file interface.
HRESULT new_link(ComPointer<IShellLinkW>& link, ComPointer<IPersistFile>& file) {
    // The file interface is asked for only when the object was made; the first failure is what is
    // returned.
    HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IShellLinkW, link.out());
    if (SUCCEEDED(result)) {
        result = link->QueryInterface(IID_IPersistFile, file.out());
    }
    return result;
}

void check(HRESULT result, const std::string& what) {
    if (FAILED(result)) {
        fail(result, what);
    }
}

// A text the link gives through a call that fills a buffer of `size` characters.
template <typename Call>
std::wstring link_text(std::size_t size, Call call) {
    std::wstring text(size, L'\0');
    if (FAILED(call(text.data(), static_cast<int>(text.size())))) {
        return {};
    }
    // The call writes a null-terminated text into the buffer, and the string is cut at that null.
    // A failed call gives an empty text, so a field the link cannot give reads as empty.
    text.resize(std::wcslen(text.c_str()));
    return text;
}

}  // namespace

fs::path start_menu_programs() {
    PWSTR folder = nullptr;
    const HRESULT result =
        ::SHGetKnownFolderPath(FOLDERID_Programs, KF_FLAG_DEFAULT, nullptr, &folder);
    fs::path path;
    if (SUCCEEDED(result) && folder != nullptr) {
        path = fs::path(folder);
    }
    ::CoTaskMemFree(folder);
    // CoTaskMemFree runs whatever the result, and freeing a null pointer does nothing. An empty
    // path covers both a failed call and one that gave no folder.
    if (path.empty()) {
        fail(result, "cannot find the Start menu's Programs folder");
    }
    return path;
}

void write_shell_link(const fs::path& file, const ShellLink& link) {
    const ComSession com;
    ComPointer<IShellLinkW> shell_link;
    ComPointer<IPersistFile> persist;
    check(new_link(shell_link, persist), "cannot create a shell link");
    check(shell_link->SetPath(link.target.c_str()), "cannot set the shell link's target");
    check(shell_link->SetWorkingDirectory(link.working_folder.c_str()),
          "cannot set the shell link's working folder");
    check(shell_link->SetIconLocation(link.icon_file.c_str(), link.icon_index),
          "cannot set the shell link's icon");
    check(shell_link->SetDescription(win::to_wide(link.description).c_str()),
          "cannot set the shell link's description");
    // Saved beside it first, so that the link is never seen half-written.
    fs::path temporary = file;
    // For example, "Start.lnk" is first saved as "Start.lnk.tmp".
    temporary += L".tmp";
    // TRUE makes the saved file the object's current file.
    check(persist->Save(temporary.c_str(), TRUE),
          "cannot save the shell link " + win::to_utf8(temporary.native()));
    if (!::MoveFileExW(temporary.c_str(), file.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The error is taken before DeleteFileW, which may replace the last error.
        const DWORD error = ::GetLastError();
        ::DeleteFileW(temporary.c_str());
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "cannot move the shell link to " + win::to_utf8(file.native()));
    }
}

std::optional<ShellLink> read_shell_link(const fs::path& file) {
    const ComSession com;
    ComPointer<IShellLinkW> shell_link;
    ComPointer<IPersistFile> persist;
    if (FAILED(new_link(shell_link, persist)) || FAILED(persist->Load(file.c_str(), STGM_READ))) {
        return std::nullopt;
    }
    ShellLink link;
    link.target = link_text(32768, [&](wchar_t* text, int size) {
        // SLGP_RAWPATH gives the stored path without expanding its environment variables.
        return shell_link->GetPath(text, size, nullptr, SLGP_RAWPATH);
    });
    link.working_folder = link_text(32768, [&](wchar_t* text, int size) {
        return shell_link->GetWorkingDirectory(text, size);
    });
    link.icon_file = link_text(32768, [&](wchar_t* text, int size) {
        // The icon index is written straight into the result through this pointer.
        return shell_link->GetIconLocation(text, size, &link.icon_index);
    });
    link.description = win::to_utf8(link_text(INFOTIPSIZE, [&](wchar_t* text, int size) {
        return shell_link->GetDescription(text, size);
    }));
    return link;
}

}  // namespace platform
