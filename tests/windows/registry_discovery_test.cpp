// The registry step of the installation search on Windows: the value InstallPath names a
// client folder (such as _retail_), and the installation is the parent of that folder once it is
// absolute and resolved. The keys live in the wine prefix's HKEY_LOCAL_MACHINE under a name
// holding the process id.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "core/install_path.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace {

// One row of the parameterized test; label names the test instance and is all that PrintTo shows
// for the row.
struct InstallPathRow {
    const char* label;
    const char* value;  // "{T}" stands for the test's temporary folder
    const char* expected;
};

void PrintTo(const InstallPathRow& row, std::ostream* out) {
    *out << row.label;
}

// Only the first {T} is replaced, and text without one comes back unchanged, as the other_drive
// row relies on.
std::string replace_root(std::string text, const std::string& root) {
    if (const auto at = text.find("{T}"); at != std::string::npos) {
        text.replace(at, 3, root);
    }
    return text;
}

class RegistryDiscovery : public testing::TestWithParam<InstallPathRow> {
  protected:
    // The whole tree under the test key is removed after each row, whether or not its checks
    // passed.
    void TearDown() override { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide_key().c_str()); }

    std::string key() const {
        return "SOFTWARE\\QuelmClientTest-" + std::to_string(::GetCurrentProcessId()) +
               "\\World of Warcraft";
    }
    // Each char is widened on its own, which gives the right UTF-16 only because the key holds
    // nothing but ASCII letters, digits and punctuation.
    std::wstring wide_key() const {
        const auto text = key();
        return std::wstring(text.begin(), text.end());
    }

    // The value is written in the 64-bit view as REG_SZ, with a byte count that includes the
    // terminating null: four characters take (4 + 1) × 2 = 10 bytes.
    void store_install_path(const std::string& utf8) {
        HKEY handle = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide_key().c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        const std::wstring wide = platform::path_from_utf8(utf8).native();
        ::RegSetValueExW(handle, L"InstallPath", 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(wide.c_str()),
                         static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(handle);
    }
};

TEST_P(RegistryDiscovery, InstallationIsTheParentOfTheNamedFolder) {
    const auto& row = GetParam();
    const TempDir temp;
    // Both client folders exist while _ptr_ is never made, so the folder_gone row names a folder
    // that is not there.
    temp.make_folder("Games/World of Warcraft/_retail_");
    temp.make_folder("Games/World of Warcraft/_classic_");
    const std::string root = platform::path_to_utf8(temp.path());
    store_install_path(replace_root(row.value, root));

    // The value goes through the platform's registry read before from_registry_value, so each row
    // checks the read and the step to the parent together.
    const auto value = platform::registry_read_local_machine(key(), "InstallPath");
    ASSERT_TRUE(value.has_value());
    const auto installation = install_path::from_registry_value(*value);
    EXPECT_EQ(platform::path_to_utf8(installation), replace_root(row.expected, root));
}

INSTANTIATE_TEST_SUITE_P(
    Values, RegistryDiscovery,
    testing::Values(InstallPathRow{"trailing_backslash",
                                   "{T}\\Games\\World of Warcraft\\_retail_\\",
                                   "{T}\\Games\\World of Warcraft"},
                    InstallPathRow{"no_trailing_backslash",
                                   "{T}\\Games\\World of Warcraft\\_retail_",
                                   "{T}\\Games\\World of Warcraft"},
                    InstallPathRow{"forward_slashes", "{T}/Games/World of Warcraft/_retail_/",
                                   "{T}\\Games\\World of Warcraft"},
                    InstallPathRow{"dot_parts_resolved_first",
                                   "{T}\\Games\\World of Warcraft\\_retail_\\..\\_classic_\\.\\",
                                   "{T}\\Games\\World of Warcraft"},
                    InstallPathRow{"folder_gone", "{T}\\Games\\World of Warcraft\\_ptr_\\",
                                   "{T}\\Games\\World of Warcraft"},
                    InstallPathRow{"other_drive", "Q:\\Games\\World of Warcraft\\_retail_\\",
                                   "Q:\\Games\\World of Warcraft"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
