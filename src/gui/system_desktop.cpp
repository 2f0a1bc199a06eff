/*
 * Implements Desktop on the real system: a folder opens with the file manager chosen by the
 * operating system's name, a URL through Qt's desktop services, and process starts are handed to
 * the platform layer unchanged.
 */
#include "gui/system_desktop.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>
#endif

// An os name other than these three does nothing, and on a build without _WIN32 the Windows branch
// does nothing either.
void SystemDesktop::open_folder(const std::string& os, const std::string& path) {
    // Failures are ignored: the user sees whether the folder opened.
    if (os == "Windows") {
#ifdef _WIN32
        // ShellExecuteW takes a wide path, so the UTF-8 string goes through the platform's path
        // conversion.
        const std::wstring wide = platform::path_from_utf8(path).wstring();
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
#endif
    } else if (os == "Darwin") {
        // With -R, open reveals the item in Finder rather than opening it.
        start_process({"open", "-R", path}, true);
    } else if (os == "Linux") {
        start_process({"xdg-open", path}, true);
    }
}

void SystemDesktop::open_url(const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

bool SystemDesktop::start_process(const std::vector<std::string>& arguments, bool wait) {
    return platform::start_process(arguments, wait);
}

ProgramEnd SystemDesktop::start_watched(const std::vector<std::string>& arguments) {
    return platform::start_watched(arguments);
}

LimitedRun SystemDesktop::run_for_at_most(const std::vector<std::string>& arguments,
                                          const std::filesystem::path& output,
                                          std::chrono::milliseconds limit) {
    return platform::run_for_at_most(arguments, output, limit);
}
