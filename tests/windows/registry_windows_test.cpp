// Reading text values from the local-machine hive. Each test makes its keys in the wine prefix's
// HKEY_LOCAL_MACHINE under a name holding the process id, and removes them.
#include <windows.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

// One row of the value test: data is stored raw under InstallPath with the given registry type,
// and expected is what the read should give, nullopt where it should give nothing.
struct RegistryValue {
    const char* label;
    DWORD type;
    std::wstring data;
    bool stored_with_null;  // whether the stored bytes end in a null character
    std::optional<std::string> expected;
};

void PrintTo(const RegistryValue& value, std::ostream* out) {
    *out << value.label;
}

class WindowsRegistry : public testing::Test {
  protected:
    // The key is made in the 64-bit view, and its handle stays open so each test can write values
    // through it.
    void SetUp() override {
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &handle_, nullptr),
                  ERROR_SUCCESS);
    }
    // The handle is closed before the tree under the key is deleted.
    void TearDown() override {
        ::RegCloseKey(handle_);
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_.c_str());
    }

    std::string key() const { return "SOFTWARE\\" + name_; }

    // name_ is declared before key_, so it is already built when key_'s initializer reads it;
    // swapping the two declarations would read name_ before it is constructed.
    const std::string name_ = "QuelmClientTest-" + std::to_string(::GetCurrentProcessId());
    const std::wstring key_ = L"SOFTWARE\\" + std::wstring(name_.begin(), name_.end());
    HKEY handle_ = nullptr;
};

class WindowsRegistryValue : public WindowsRegistry,
                             public testing::WithParamInterface<RegistryValue> {};

TEST_P(WindowsRegistryValue, IsReadAsText) {
    const auto& value = GetParam();
    // The byte count covers the null only when stored_with_null is set: D:\WoW\_retail_ has 15
    // characters, stored as 30 bytes with no terminator, and the number row's two characters make
    // 4 bytes, the size of a DWORD.
    const std::size_t characters = value.data.size() + (value.stored_with_null ? 1 : 0);
    ASSERT_EQ(::RegSetValueExW(handle_, L"InstallPath", 0, value.type,
                               reinterpret_cast<const BYTE*>(value.data.c_str()),
                               static_cast<DWORD>(characters * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ::_wputenv_s(L"QUELM_TEST_DRIVE", L"E:");

    // The expandable row expects %QUELM_TEST_DRIVE% to be replaced by the E: just set in this
    // process's environment.
    EXPECT_EQ(platform::registry_read_local_machine(key(), "InstallPath"), value.expected);
}

// The long row holds 600 characters; the empty row gives an empty string, unlike a missing value,
// which gives nullopt.
INSTANTIATE_TEST_SUITE_P(
    Values, WindowsRegistryValue,
    testing::Values(
        RegistryValue{"trailing_backslash", REG_SZ, L"D:\\Games\\World of Warcraft\\_retail_\\",
                      true, "D:\\Games\\World of Warcraft\\_retail_\\"},
        RegistryValue{"no_trailing_backslash", REG_SZ, L"D:\\Games\\World of Warcraft\\_retail_",
                      true, "D:\\Games\\World of Warcraft\\_retail_"},
        RegistryValue{"non_ascii", REG_SZ, L"D:\\Jeux\\caf\u00e9 \u65e5\u672c\\_retail_", true,
                      "D:\\Jeux\\caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\\_retail_"},
        RegistryValue{"stored_without_null", REG_SZ, L"D:\\WoW\\_retail_", false,
                      "D:\\WoW\\_retail_"},
        RegistryValue{"expandable", REG_EXPAND_SZ, L"%QUELM_TEST_DRIVE%\\WoW\\_retail_", true,
                      "E:\\WoW\\_retail_"},
        RegistryValue{"long", REG_SZ, std::wstring(600, L'x'), true, std::string(600, 'x')},
        RegistryValue{"empty", REG_SZ, L"", true, ""},
        RegistryValue{"number", REG_DWORD, L"ab", false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(WindowsRegistry, MissingKeyOrValueGivesNothing) {
    // The key gets a value other than InstallPath, so the key exists while the value asked for
    // does not; the 2 × 2 bytes include the null.
    ASSERT_EQ(::RegSetValueExW(handle_, L"Other", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"),
                               2 * sizeof(wchar_t)),
              ERROR_SUCCESS);
    EXPECT_EQ(platform::registry_read_local_machine(key(), "InstallPath"), std::nullopt);
    EXPECT_EQ(platform::registry_read_local_machine(key() + "\\Missing", "InstallPath"),
              std::nullopt);
    // Other reads back as x, which shows that the key itself is found and only the value was
    // missing.
    EXPECT_EQ(platform::registry_read_local_machine(key(), "Other"), "x");
}

// The game's installer is a 32-bit program: its key lands in the 32-bit view, which a 64-bit
// program reaches through the WOW6432Node path that discovery names.
TEST(WindowsRegistryViews, WowNodePathReachesTheKeysOf32BitPrograms) {
    const std::string name = "QuelmClientTest32-" + std::to_string(::GetCurrentProcessId());
    const std::wstring key = L"SOFTWARE\\" + std::wstring(name.begin(), name.end());
    HKEY handle = nullptr;
    // KEY_WOW64_32KEY creates the key in the 32-bit view; the 17 characters written are the 16 of
    // the path plus its null.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(handle, L"InstallPath", 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(L"D:\\WoW\\_retail_\\"), 17 * sizeof(wchar_t));
    ::RegCloseKey(handle);

    // The read is taken before the key is deleted from the 32-bit view and checked after, so the
    // key is removed even when the check fails.
    const auto read =
        platform::registry_read_local_machine("SOFTWARE\\WOW6432Node\\" + name, "InstallPath");

    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
    EXPECT_EQ(read, "D:\\WoW\\_retail_\\");
}

}  // namespace
