/*
 * Reads and writes registry values through the Win32 registry calls. Each key is opened and
 * wrapped in KeyHandle, so it closes on every return and throw, and is then queried. Text values
 * are read in a loop that regrows its buffer. They are cut at the first null, expanded when their
 * type asks for it, and returned as UTF-8. The two current-user writers fold the open and the set
 * or delete into one status, so a single check decides whether to throw.
 */
#include "platform/platform.h"
#include "platform/shell_entries.h"
#include "platform/wide_text_windows.h"

#include <system_error>

namespace platform {

namespace {

// Closes an open key when it goes out of scope.
class KeyHandle {
  public:
    explicit KeyHandle(HKEY key) : key_(key) {}
    // A KeyHandle is constructed only after an open that succeeded, so it never closes a key that
    // was not opened.
    ~KeyHandle() { ::RegCloseKey(key_); }
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    HKEY get() const { return key_; }

  private:
    HKEY key_;
};

std::optional<std::wstring> expand_environment(const std::wstring& text) {
    // The buffer starts one character longer than the text, which is enough when nothing expands;
    // the loop grows it otherwise.
    std::wstring expanded(text.size() + 1, L'\0');
    while (true) {
        // ExpandEnvironmentStringsW returns the size it needs, counting the null, or 0 on failure.
        // With "%X%" and X set to "abcdef", the 4-character buffer gets 7 back. The buffer grows
        // to 7, the second call returns 7, and the text is cut to 6.
        const DWORD needed = ::ExpandEnvironmentStringsW(text.c_str(), expanded.data(),
                                                         static_cast<DWORD>(expanded.size()));
        if (needed == 0) {
            return std::nullopt;
        }
        if (needed <= expanded.size()) {
            expanded.resize(needed - 1);  // without the terminating null
            return expanded;
        }
        expanded.resize(needed);
    }
}

// The text value (REG_SZ, or REG_EXPAND_SZ with its variables expanded) `value` of `key` under
// `root`; nothing when the key or the value is missing, unreadable or of another type.
std::optional<std::string> registry_read(HKEY root, const std::string& key,
                                         const std::string& value) {
    HKEY opened = nullptr;
    // The 64-bit view, so that a key path naming WOW6432Node means the same key whatever the
    // bitness of this program.
    if (::RegOpenKeyExW(root, win::to_wide(key).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &opened) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    const KeyHandle handle(opened);
    const std::wstring value_name = win::to_wide(value);

    std::wstring data;
    DWORD type = 0;
    LONG status = ERROR_MORE_DATA;
    DWORD bytes = 0;
    // The value may grow between the size query and the read: ask again until it fits.
    while (status == ERROR_MORE_DATA) {
        // Makes room for the reported bytes plus one character. The first pass starts from 0 bytes
        // and so tries one character. A 10-byte value then reports ERROR_MORE_DATA with bytes set
        // to 10, the buffer becomes 6 characters, and the next call reads it.
        data.resize(bytes / sizeof(wchar_t) + 1);
        bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        status = ::RegQueryValueExW(handle.get(), value_name.c_str(), nullptr, &type,
                                    reinterpret_cast<BYTE*>(data.data()), &bytes);
    }
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    // The stored string need not end in a null, and may hold one or more of them.
    data.resize(bytes / sizeof(wchar_t));
    if (const auto end = data.find(L'\0'); end != std::wstring::npos) {
        data.resize(end);
    }
    if (type == REG_EXPAND_SZ) {
        const auto expanded = expand_environment(data);
        if (!expanded) {
            return std::nullopt;
        }
        data = *expanded;
    }
    return win::to_utf8(data);
}

}  // namespace

std::optional<std::string> registry_read_local_machine(const std::string& key,
                                                       const std::string& value) {
    return registry_read(HKEY_LOCAL_MACHINE, key, value);
}

std::optional<std::string> registry_read_current_user(const std::string& key,
                                                      const std::string& value) {
    return registry_read(HKEY_CURRENT_USER, key, value);
}

std::optional<std::string> registry_read_bytes_current_user(const std::string& key,
                                                            const std::string& value) {
    const std::wstring key_name = win::to_wide(key);
    const std::wstring value_name = win::to_wide(value);
    DWORD bytes = 0;
    // This first call passes no buffer, so it only asks for the size. RRF_RT_REG_BINARY makes a
    // value of any other type fail.
    if (::RegGetValueW(HKEY_CURRENT_USER, key_name.c_str(), value_name.c_str(), RRF_RT_REG_BINARY,
                       nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::string data(bytes, '\0');
    if (::RegGetValueW(HKEY_CURRENT_USER, key_name.c_str(), value_name.c_str(), RRF_RT_REG_BINARY,
                       nullptr, data.data(), &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The second call leaves the number of bytes actually copied in `bytes`.
    data.resize(bytes);
    return data;
}

void registry_write_current_user(const std::string& key, const std::string& value,
                                 const std::string& data) {
    HKEY opened = nullptr;
    LONG status = ::RegCreateKeyExW(HKEY_CURRENT_USER, win::to_wide(key).c_str(), 0, nullptr, 0,
                                    KEY_SET_VALUE, nullptr, &opened, nullptr);
    if (status == ERROR_SUCCESS) {
        const KeyHandle handle(opened);
        const std::wstring text = win::to_wide(data);
        // The size counts the terminating null, so "ab" is stored as 6 bytes.
        status = ::RegSetValueExW(handle.get(), win::to_wide(value).c_str(), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    if (status != ERROR_SUCCESS) {
        throw std::system_error(static_cast<int>(status), std::system_category(),
                                "cannot write the registry value " + value);
    }
}

void registry_remove_current_user(const std::string& key, const std::string& value) {
    HKEY opened = nullptr;
    LONG status =
        ::RegOpenKeyExW(HKEY_CURRENT_USER, win::to_wide(key).c_str(), 0, KEY_SET_VALUE, &opened);
    if (status == ERROR_SUCCESS) {
        const KeyHandle handle(opened);
        status = ::RegDeleteValueW(handle.get(), win::to_wide(value).c_str());
    }
    // ERROR_FILE_NOT_FOUND comes either from a missing key at the open or from a missing value at
    // the delete. Either way the value is already absent.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        throw std::system_error(static_cast<int>(status), std::system_category(),
                                "cannot remove the registry value " + value);
    }
}

}  // namespace platform
