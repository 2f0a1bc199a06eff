/*
 * Reads files on Windows. The integer field handle_ carries a HANDLE, which as_handle turns back
 * into one. Reads give ReadFile an OVERLAPPED offset on every call. file_state and
 * ReadOnlyFile::state both go through state_of, which asks GetFileInformationByHandle for the
 * volume, file index, size and last write time. Times stay in the file time's count from 1601, and
 * file_clock_now_ns uses the same count.
 */
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "platform/read_only_file.h"

namespace platform {

namespace {

HANDLE as_handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::string system_failure(const std::string& what) {
    return what + ": " + std::system_category().message(static_cast<int>(::GetLastError()));
}

// A file time (in 100 ns since 1601) in nanoseconds.
std::int64_t nanoseconds(const FILETIME& time) {
    // The two 32-bit halves form the tick count; at 100 ns per tick, 3 ticks become 300 ns.
    const auto ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<std::int64_t>(ticks) * 100;
}

// The volume and 64-bit file index of the open file, its size and its last write time. (The
// 128-bit identity of ReFS is not needed here: the same handle answers both queries.)
std::optional<FileState> state_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        return std::nullopt;
    }
    const auto join = [](DWORD high, DWORD low) {
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    return FileState{
        FileIdentity{info.dwVolumeSerialNumber, 0, join(info.nFileIndexHigh, info.nFileIndexLow)},
        join(info.nFileSizeHigh, info.nFileSizeLow), nanoseconds(info.ftLastWriteTime)};
}

HANDLE open_for_reading(const std::filesystem::path& path) {
    // Another program may rename over the file or write it while it is read: sharing every
    // access keeps the backup out of its way.
    return ::CreateFileW(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::int64_t file_clock_now_ns() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return nanoseconds(now);
}

std::optional<FileState> file_state(const std::filesystem::path& path) {
    // Only attributes are asked for, and backup semantics lets the call open a folder as well as a
    // file. No flag asks to open a link itself, so links are followed.
    const HANDLE handle = ::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    auto state = state_of(handle);
    ::CloseHandle(handle);
    return state;
}

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path,
                                                 std::string& failure) {
    const HANDLE handle = open_for_reading(path);
    if (handle == INVALID_HANDLE_VALUE) {
        failure = system_failure("cannot open");
        return nullptr;
    }
    return std::unique_ptr<ReadOnlyFile>(new ReadOnlyFile(reinterpret_cast<std::intptr_t>(handle)));
}

ReadOnlyFile::~ReadOnlyFile() {
    ::CloseHandle(as_handle(handle_));
}

std::optional<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, char* buffer,
                                                 std::size_t length, std::string& failure) const {
    std::size_t done = 0;
    while (done < length) {
        OVERLAPPED at{};
        const std::uint64_t position = offset + done;
        // The 64-bit position is split into halves: 0x100000010 gives Offset 0x10 and OffsetHigh
        // 1.
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        // ReadFile takes a DWORD count, so each call asks for at most 1 << 30 bytes and the loop
        // reads the rest.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 30));
        DWORD count = 0;
        if (!::ReadFile(as_handle(handle_), buffer + done, chunk, &count, &at)) {
            // Reading at or past the end through an OVERLAPPED offset fails with this code, which
            // here means the end of the file rather than an error.
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            failure = system_failure("cannot read");
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        done += count;
    }
    return done;
}

std::optional<FileState> ReadOnlyFile::state() const {
    return state_of(as_handle(handle_));
}

}  // namespace platform
