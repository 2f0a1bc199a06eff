/*
 * Windows forms of the ownership check and the bounded read. Both open the name through
 * open_itself, so a link is examined rather than followed, and Handle closes what they open at
 * scope end. Ownership compares the file's owner SID with the token's user and with the token's
 * default owner for new objects. The read checks the kind and size of the file on the open handle,
 * then reads at most one byte more than allowed.
 */
#include "platform/untrusted_files.h"

#include <windows.h>
// windows.h first: aclapi.h needs its types.
#include <aclapi.h>

#include <memory>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

// Skips both failure values, since CreateFileW reports failure with INVALID_HANDLE_VALUE while
// other handles here may be null.
struct Handle {
    HANDLE handle;
    ~Handle() {
        if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
            ::CloseHandle(handle);
        }
    }
};

// FILE_FLAG_OPEN_REPARSE_POINT: the handle is that of a link itself, never of its target.
HANDLE open_itself(const fs::path& path, DWORD access) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all, and ownership is
    // asked of folders too.
    return ::CreateFileW(
        path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The token's information of `kind` (TokenUser, TokenOwner), in a buffer of its own.
std::vector<unsigned char> token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    // The first call only reports the size needed and fails by design. A size still zero means it
    // failed for another reason, and the empty buffer tells the caller so.
    DWORD size = 0;
    ::GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, kind, buffer.data(), size, &size)) {
        return {};
    }
    return buffer;
}

}  // namespace

std::optional<bool> owned_by_this_user(const fs::path& path) {
    const Handle file{open_itself(path, READ_CONTROL)};
    if (file.handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Only the owner is asked for. owner points into descriptor, which is freed only at return,
    // after the EqualSid calls have used it.
    if (::GetSecurityInfo(file.handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::unique_ptr<void, decltype(&::LocalFree)> free_descriptor(descriptor, &::LocalFree);
    // With no owner recorded the answer is unknown, not false.
    if (owner == nullptr) {
        return std::nullopt;
    }
    HANDLE token_handle = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token_handle)) {
        return std::nullopt;
    }
    const Handle token{token_handle};
    const auto user = token_information(token.handle, TokenUser);
    const auto new_owner = token_information(token.handle, TokenOwner);
    if (user.empty() || new_owner.empty()) {
        return std::nullopt;
    }
    // Either match counts: the user itself, or the default owner the token gives its new objects.
    return ::EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid) ||
           ::EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(new_owner.data())->Owner);
}

std::string read_regular_file(const fs::path& path, std::size_t most) {
    // system_category, because the codes come from GetLastError.
    const auto fail = [&](int code) -> std::system_error {
        return {code, std::system_category(), "cannot read " + path_to_utf8(path)};
    };
    const Handle file{open_itself(path, GENERIC_READ)};
    if (file.handle == INVALID_HANDLE_VALUE) {
        throw fail(static_cast<int>(::GetLastError()));
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file.handle, &information)) {
        throw fail(static_cast<int>(::GetLastError()));
    }
    // Only a disk file that is neither a folder nor a reparse point is read; a pipe or a device
    // reports another file type.
    if (::GetFileType(file.handle) != FILE_TYPE_DISK ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "cannot read " + path_to_utf8(path));
    }
    // The size comes in two 32-bit halves: high 1 and low 0 give 4294967296 bytes.
    const auto size =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (size > most) {
        throw std::system_error(std::make_error_code(std::errc::file_too_large),
                                "cannot read " + path_to_utf8(path));
    }
    // One byte more than allowed tells a file that grew since.
    std::string text(most + 1, '\0');
    std::size_t got = 0;
    // read starts at 1 only to enter the loop. ReadFile reporting 0 bytes marks the end of the
    // file, and got grows by each count after the body.
    for (DWORD read = 1; read > 0 && got < text.size(); got += read) {
        if (!::ReadFile(file.handle, text.data() + got, static_cast<DWORD>(text.size() - got),
                        &read, nullptr)) {
            throw fail(static_cast<int>(::GetLastError()));
        }
    }
    if (got > most) {
        throw std::system_error(std::make_error_code(std::errc::file_too_large),
                                "cannot read " + path_to_utf8(path));
    }
    text.resize(got);
    return text;
}

}  // namespace platform
