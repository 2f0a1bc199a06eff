#include "platform/platform.h"
#include "platform/platform_detail.h"
#include "platform/wide_text_windows.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace platform {

namespace {

fs::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder);
    fs::path path;
    if (SUCCEEDED(result) && folder != nullptr) {
        path = fs::path(folder);
    }
    ::CoTaskMemFree(folder);
    return path;
}

}  // namespace

namespace detail {

fs::path home_dir() {
    return known_folder(FOLDERID_Profile);
}

fs::path local_app_data() {
    auto folder = known_folder(FOLDERID_LocalAppData);
    // Only a broken profile lacks the known folder; the documented default location stands in.
    if (folder.empty()) {
        folder = home_dir() / "AppData" / "Local";
    }
    return folder;
}

}  // namespace detail

std::string os_name() {
    return "Windows";
}

std::optional<std::string> env(const char* name) {
    // The wide environment holds the variables as they are; the narrow one is already converted
    // to the ANSI code page, which loses every character outside it.
    if (const wchar_t* value = ::_wgetenv(win::to_wide(name).c_str())) {
        return win::to_utf8(value);
    }
    return std::nullopt;
}

fs::path path_from_utf8(std::string_view text) {
    return fs::path(win::to_wide(text));
}

std::string path_to_utf8(const fs::path& path) {
    return win::to_utf8(path.native());
}

fs::path executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) {
            return {};
        }
        // A full buffer means the name was cut short.
        if (length < size) {
            buffer.resize(length);
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool can_write(const fs::path& folder) {
    // The access check of Windows is the attempt itself: ACLs, a read-only medium, a share's
    // rights and the controlled-folder protection all show only when a file is created.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto name = L".quelm-write-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                          std::to_wstring(counter++);
        const HANDLE file = ::CreateFileW(
            (folder / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file);
            return true;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            return false;
        }
    }
    return false;
}

bool is_link(const fs::path& path) {
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::FindClose(find);
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    // Symbolic links and junctions are name surrogates; cloud placeholders and deduplicated
    // files are reparse points too but stand for themselves. A reparse point of no known tag
    // (wine shows Unix links so) is treated as a link: what cannot be told apart is not followed.
    const DWORD tag = data.dwReserved0;
    return tag == 0 || IsReparseTagNameSurrogate(tag);
}

fs::path link_destination(const fs::path& path) {
    if (!is_link(path)) {
        return path;
    }
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, the handle is that of the last link's target.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "cannot follow the link " + path_to_utf8(path));
    }
    std::wstring name(MAX_PATH, L'\0');
    DWORD length = 0;
    while (true) {
        length = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        // A length beyond the buffer is the size it needs.
        if (length == 0 || length < name.size()) {
            break;
        }
        name.resize(length);
    }
    const DWORD failure = ::GetLastError();
    ::CloseHandle(handle);
    if (length == 0) {
        throw std::system_error(static_cast<int>(failure), std::system_category(),
                                "cannot follow the link " + path_to_utf8(path));
    }
    name.resize(length);
    // The answer has the long-path prefix: \\?\C:\... or \\?\UNC\server\share\...
    if (name.starts_with(L"\\\\?\\UNC\\")) {
        name.replace(0, 8, L"\\\\");
    } else if (name.starts_with(L"\\\\?\\")) {
        name.erase(0, 4);
    }
    return fs::path(name);
}

std::optional<FileIdentity> file_identity(const fs::path& path) {
    // Backup semantics let a folder be opened as well as a file; without
    // FILE_FLAG_OPEN_REPARSE_POINT the handle is that of the link's target.
    const HANDLE handle = ::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::optional<FileIdentity> identity;
    // The 128-bit number is the only unique one on ReFS; a file system that does not answer
    // that query gives the 64-bit number of the older one.
    FILE_ID_INFO id{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof(id))) {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        static_assert(sizeof(id.FileId.Identifier) == sizeof(low) + sizeof(high));
        std::memcpy(&low, id.FileId.Identifier, sizeof(low));
        std::memcpy(&high, id.FileId.Identifier + sizeof(low), sizeof(high));
        identity = FileIdentity{id.VolumeSerialNumber, high, low};
    } else if (::GetFileInformationByHandle(handle, &info)) {
        identity = FileIdentity{
            info.dwVolumeSerialNumber, 0,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    }
    ::CloseHandle(handle);
    return identity;
}

std::optional<std::chrono::system_clock::time_point> creation_time(const fs::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    // FILETIME counts 100-nanosecond intervals since 1601-01-01 UTC.
    using Ticks = std::chrono::duration<long long, std::ratio<1, 10'000'000>>;
    constexpr long long ticks_1601_to_1970 = 116'444'736'000'000'000LL;
    const auto ticks = static_cast<long long>(
        (static_cast<unsigned long long>(data.ftCreationTime.dwHighDateTime) << 32) |
        data.ftCreationTime.dwLowDateTime);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            Ticks(ticks - ticks_1601_to_1970)));
}

void move_file(const fs::path& from, const fs::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        throw fs::filesystem_error(
            "cannot move", from, to,
            std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
    }
}

bool is_held_error(const std::error_code& error) {
    return error.category() == std::system_category() &&
           (error.value() == ERROR_SHARING_VIOLATION || error.value() == ERROR_LOCK_VIOLATION ||
            error.value() == ERROR_ACCESS_DENIED);
}

void sync_to_disk(const fs::path& path) {
    // NTFS keeps its folders' entries in its own journal: only a file's data needs flushing.
    std::error_code error;
    if (fs::is_directory(fs::status(path, error))) {
        return;
    }
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool flushed = handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle);
    const DWORD code = ::GetLastError();
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
    }
    if (!flushed) {
        throw std::system_error(static_cast<int>(code), std::system_category(),
                                "cannot write " + path_to_utf8(path) + " to the disk");
    }
}

void end_process_at_once() {
    // As a killed program's status reads in a POSIX shell: 128 + SIGKILL.
    ::TerminateProcess(::GetCurrentProcess(), 137);
    std::abort();
}

long process_id() {
    return static_cast<long>(::GetCurrentProcessId());
}

bool process_running(long pid) {
    if (pid <= 0) {
        return false;
    }
    const HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // A process of another user, or of a higher integrity level, cannot be opened.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

std::string system_text_to_utf8(std::string_view bytes) {
    return win::code_page_to_utf8(bytes, CP_ACP);
}

std::vector<std::string> program_arguments(int, char**) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int at = 1; wide != nullptr && at < count; ++at) {
        arguments.push_back(win::to_utf8(wide[at]));
    }
    ::LocalFree(wide);
    return arguments;
}

void attach_parent_console() {
    const auto leads_nowhere = [](DWORD which) {
        const HANDLE handle = ::GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE ||
               ::GetFileType(handle) == FILE_TYPE_UNKNOWN;
    };
    const bool out_free = leads_nowhere(STD_OUTPUT_HANDLE);
    const bool err_free = leads_nowhere(STD_ERROR_HANDLE);
    if ((!out_free && !err_free) || !::AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    if (out_free) {
        std::freopen("CONOUT$", "w", stdout);
    }
    if (err_free) {
        std::freopen("CONOUT$", "w", stderr);
    }
}

void declare_dpi_awareness() {
    // Loaded at run time: shcore.dll exists from Windows 8.1 on.
    constexpr int per_monitor_dpi_aware = 2;
    using SetAwareness = HRESULT(WINAPI*)(int);
    if (const HMODULE shcore = ::LoadLibraryW(L"shcore.dll")) {
        const auto set_awareness = reinterpret_cast<SetAwareness>(
            reinterpret_cast<void*>(::GetProcAddress(shcore, "SetProcessDpiAwareness")));
        const HRESULT result = set_awareness ? set_awareness(per_monitor_dpi_aware) : E_NOTIMPL;
        // E_ACCESSDENIED: the awareness was already set (by a manifest or the host), which is
        // all we ask for.
        const bool declared = SUCCEEDED(result) || result == E_ACCESSDENIED;
        ::FreeLibrary(shcore);
        if (declared) {
            return;
        }
    }
    // Older systems know only the system-wide awareness.
    ::SetProcessDPIAware();
}

void ignore_broken_pipe() {}

}  // namespace platform
