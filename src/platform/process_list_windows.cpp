/*
 * Lists the running processes from a Toolhelp snapshot, recording for each one it can open the
 * full path of its executable; a process that cannot be opened or queried is left out.
 */
#include "platform/game_process.h"
#include "platform/wide_text_windows.h"

#include <tlhelp32.h>

#include <iterator>

namespace platform {

// Processes the current user may not query (the system's own) give no executable and are passed
// over.
std::vector<RunningProcess> running_processes() {
    std::vector<RunningProcess> processes;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // No snapshot gives an empty list.
    if (snapshot == INVALID_HANDLE_VALUE) {
        return processes;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        const HANDLE process =
            ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process == nullptr) {
            continue;
        }
        // 32768 wide characters hold the longest path Windows allows; length goes in as the buffer
        // size and comes back as the count written, without the terminator.
        wchar_t path[32768];
        DWORD length = static_cast<DWORD>(std::size(path));
        if (::QueryFullProcessImageNameW(process, 0, path, &length)) {
            processes.push_back({std::filesystem::path(std::wstring(path, length)), {}, {}});
        }
        ::CloseHandle(process);
    }
    ::CloseHandle(snapshot);
    return processes;
}

}  // namespace platform
