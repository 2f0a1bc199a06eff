/*
 * Windows form of HeldFile. The handle is opened with every share mode, so others can still open
 * the file. Exclusivity comes from a one-byte LockFileEx lock at a fixed far offset. A second
 * try_hold, in this process or another, fails that lock at once and gets nullptr. The destructor
 * unlocks the same byte before closing.
 */
#include <string>
#include <system_error>

#include "platform/held_file.h"
#include "platform/wide_text_windows.h"

namespace platform {

namespace {

HANDLE as_handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// The default argument reads GetLastError at the call. try_hold passes its saved code instead,
// because CloseHandle runs between the failure and the throw.
[[noreturn]] void fail(const std::string& what, DWORD error = ::GetLastError()) {
    throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

// The byte locked: far past any text the file holds, so that others can still read the text (a
// locked range refuses reads through every other handle).
OVERLAPPED locked_range() {
    OVERLAPPED range{};
    range.OffsetHigh = 0x40000000;
    return range;
}

}  // namespace

std::unique_ptr<HeldFile> HeldFile::try_hold(const std::filesystem::path& path) {
    // Not inheritable (no security attributes): a started program keeps no handle of it.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail("cannot open " + win::to_utf8(path.native()));
    }
    OVERLAPPED range = locked_range();
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &range)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle);
        // Both codes are taken to mean that another open of the file holds the byte; any other
        // code throws.
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            return nullptr;
        }
        fail("cannot lock " + win::to_utf8(path.native()), error);
    }
    return std::unique_ptr<HeldFile>(new HeldFile(reinterpret_cast<std::intptr_t>(handle)));
}

HeldFile::~HeldFile() {
    OVERLAPPED range = locked_range();
    ::UnlockFileEx(as_handle(handle_), 0, 1, 0, &range);
    ::CloseHandle(as_handle(handle_));
}

void HeldFile::write(std::string_view text) {
    const HANDLE handle = as_handle(handle_);
    LARGE_INTEGER start{};
    // Setting the end at offset 0 empties the file and leaves the pointer at the start for the
    // write.
    if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle)) {
        fail("cannot empty the held file");
    }
    DWORD written = 0;
    if (!text.empty() &&
        (!::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
         written != text.size())) {
        fail("cannot write the held file");
    }
}

}  // namespace platform
