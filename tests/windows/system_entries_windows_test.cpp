// The Run value and the Start menu shortcut, written into the wine prefix's own registry and
// Start menu and read back through the Windows API, not through the program's own readers.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/system_entries.h"
#include "platform/platform.h"
#include "platform/shell_entries.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const wchar_t* const run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Two calls: the first asks only for the size in bytes, which counts the terminating null, the
// second reads into a buffer of that many wide characters. For "ab" the size is 6 bytes, so 3
// characters are read and the null is cut off, leaving 2. A missing value, or one that is not a
// string, gives nullopt.
std::optional<std::wstring> run_value(const wchar_t* name) {
    DWORD bytes = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, run_key, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring data(bytes / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(HKEY_CURRENT_USER, run_key, name, RRF_RT_REG_SZ, nullptr, data.data(),
                       &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    data.resize(bytes / sizeof(wchar_t) - 1);
    return data;
}

void set_run_value(const wchar_t* name, const std::wstring& data) {
    // The length passed includes the terminating null. Being an ASSERT in a void helper, a failure
    // ends only this helper, not the calling test.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, run_key, name, REG_SZ, data.c_str(),
                                static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// The result is ignored, so removing a value that is already gone is harmless.
void remove_run_value(const wchar_t* name) {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, name);
}

// What the shortcut `file` starts, read through IShellLinkW.
std::optional<std::wstring> shortcut_target(const fs::path& file) {
    // Stays nullopt when any step fails: creating the shell link object, getting its IPersistFile,
    // loading the file, or reading the path. Both interfaces are released if they were obtained,
    // and COM is initialised and uninitialised on every call.
    std::optional<std::wstring> target;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IShellLinkW, reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
        SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
        std::wstring path(MAX_PATH * 4, L'\0');
        if (SUCCEEDED(link->GetPath(path.data(), static_cast<int>(path.size()), nullptr, 0))) {
            // GetPath writes a null-terminated path into the oversized buffer, so the string is
            // cut at the first null.
            path.resize(std::wcslen(path.c_str()));
            target = path;
        }
    }
    if (persist != nullptr) {
        persist->Release();
    }
    if (link != nullptr) {
        link->Release();
    }
    ::CoUninitialize();
    return target;
}

// Only the file names are kept, in a set, so two listings compare equal whatever order the folder
// returns them in.
std::set<fs::path> listing(const fs::path& folder) {
    std::set<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename());
    }
    return names;
}

SystemEntries windows_entries() {
    return SystemEntries({"Windows", platform::home_dir(), nullptr});
}

TEST(WindowsSystemEntries, TheRunValueIsWrittenAndRemovedAloneAndRepaired) {
    // The process id in the name keeps runs of the test in the same prefix from sharing this
    // foreign value.
    const std::wstring other = L"QuelmClientTest-" + std::to_wstring(::GetCurrentProcessId());
    set_run_value(other.c_str(), L"C:\\Other\\other.exe /background");
    // Spaces and non-ASCII characters in the path check that the Run value quotes the executable
    // and keeps its wide characters intact.
    const fs::path executable = L"C:\\Jeux\\caf\u00e9 \u65e5\u672c\\Quelm Client\\QuelmClient.exe";
    auto system = windows_entries();

    system.set_start_with_system(true, executable);
    EXPECT_EQ(run_value(L"Quelm Client"), L"\"" + executable.native() + L"\" --minimized");
    EXPECT_TRUE(system.starts_with_system());
    // repair reports whether it rewrote anything; with the entry already pointing at this
    // executable it must report false.
    EXPECT_FALSE(system.repair(executable, {}));

    // Task Manager switches it off beside it; switching on again switches it on there too.
    const wchar_t* approved =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
        L"StartupApproved\\Run";
    // This StartupApproved value is the form the code under test must read as switched off, which
    // is what the next expectation checks.
    const BYTE switched_off[12] = {3};
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, approved, L"Quelm Client", REG_BINARY,
                                switched_off, sizeof switched_off),
              ERROR_SUCCESS);
    EXPECT_FALSE(system.starts_with_system());
    system.set_start_with_system(true, executable);
    EXPECT_TRUE(system.starts_with_system());
    // Switching on must delete the StartupApproved value entirely, not only change it.
    EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, approved, L"Quelm Client", RRF_RT_ANY, nullptr,
                             nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);

    const fs::path moved = L"D:\\Games\\Quelm Client\\QuelmClient.exe";
    // Repairing with another path rewrites the Run value and reports true.
    EXPECT_TRUE(system.repair(moved, {}));
    EXPECT_EQ(run_value(L"Quelm Client"), L"\"" + moved.native() + L"\" --minimized");

    system.set_start_with_system(false, moved);
    EXPECT_EQ(run_value(L"Quelm Client"), std::nullopt);
    EXPECT_FALSE(system.starts_with_system());
    // The foreign Run value written at the start must come through every write, repair and removal
    // unchanged.
    EXPECT_EQ(run_value(other.c_str()), L"C:\\Other\\other.exe /background");
    remove_run_value(other.c_str());
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, approved, L"Quelm Client");
}

// A Run value under the program's name whose data is not the form the program writes counts as
// someone else's: it is not reported as on, switching on throws, and neither switching off nor
// repair touches it.
TEST(WindowsSystemEntries, ARunValueOfTheSameNameThatIsNotOursStays) {
    set_run_value(L"Quelm Client", L"C:\\Elsewhere\\QuelmClient.exe");
    auto system = windows_entries();
    EXPECT_FALSE(system.starts_with_system());
    EXPECT_THROW(system.set_start_with_system(true, L"C:\\Q\\QuelmClient.exe"), SystemEntryError);
    system.set_start_with_system(false, L"C:\\Q\\QuelmClient.exe");
    EXPECT_FALSE(system.repair(L"C:\\Q\\QuelmClient.exe", {}));
    EXPECT_EQ(run_value(L"Quelm Client"), L"C:\\Elsewhere\\QuelmClient.exe");
    remove_run_value(L"Quelm Client");
}

TEST(WindowsSystemEntries, TheStartMenuShortcutIsMadeRepairedAndRemovedAlone) {
    const TempDir temp;
    // The shell keeps a path with "\\" between its parts.
    const fs::path executable =
        temp.write_file(L"Quelm Client/QuelmClient.exe", "program").make_preferred();
    const fs::path moved =
        temp.write_file(L"Moved \u00e9/QuelmClient.exe", "program").make_preferred();
    const fs::path programs = platform::start_menu_programs();
    fs::create_directories(programs);
    // This is only a text file with a .lnk name; it stands for an entry the program must leave
    // alone.
    std::ofstream(programs / L"Other.lnk") << "another shortcut";
    // Compared with the listing at the end, so the test fails if anything but the program's own
    // shortcut is left behind or removed.
    const auto before = listing(programs);
    const fs::path shortcut = programs / L"Quelm Client.lnk";
    auto system = windows_entries();

    system.set_in_applications_menu(true, executable, {});
    EXPECT_EQ(shortcut_target(shortcut), executable.native());
    EXPECT_TRUE(system.in_applications_menu());
    // Read with the program's own reader to check the fields IShellLinkW is not asked about here:
    // the working folder and the icon.
    const auto link = platform::read_shell_link(shortcut);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->working_folder, executable.parent_path());
    EXPECT_EQ(link->icon_file, executable);
    EXPECT_EQ(link->icon_index, 0);
    // The file identity taken before repair must match the one after it, which proves an
    // up-to-date shortcut is left as it is rather than written again.
    const auto identity = platform::file_identity(shortcut);
    EXPECT_FALSE(system.repair(executable, {}));
    EXPECT_EQ(platform::file_identity(shortcut), identity) << "a shortcut up to date was rewritten";

    EXPECT_TRUE(system.repair(moved, {}));
    EXPECT_EQ(shortcut_target(shortcut), moved.native());

    system.set_in_applications_menu(false, moved, {});
    EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_FALSE(system.in_applications_menu());
    EXPECT_EQ(listing(programs), before);
    fs::remove(programs / L"Other.lnk");
}

}  // namespace
