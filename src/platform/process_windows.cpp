#include "platform/platform.h"
#include "platform/wide_text_windows.h"

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// The program's name as the C runtime reads the first word of a command line: everything up to
// the closing quote, with no escapes. A file name cannot hold a quote, so quotes always work.
std::wstring quote_program(const std::wstring& program) {
    return L'"' + program + L'"';
}

// One argument quoted so that CommandLineToArgvW and the C runtime's parser give it back
// unchanged: backslashes are literal except in a run that precedes a quote, where each one must
// be doubled.
std::wstring quote_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted += c;
        backslashes = 0;
    }
    // The closing quote follows: the run before it is doubled too.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

}  // namespace

namespace {

// A started process; closed by the caller. Nothing when it could not be started. `output`, an
// inheritable handle when given, receives its standard output.
std::optional<PROCESS_INFORMATION> spawn(const std::vector<std::string>& arguments,
                                         HANDLE output = nullptr) {
    if (arguments.empty() || arguments.front().find('"') != std::string::npos) {
        return std::nullopt;
    }
    std::wstring command_line = quote_program(win::to_wide(arguments.front()));
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        command_line += L' ';
        command_line += quote_argument(win::to_wide(arguments[i]));
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
    }
    PROCESS_INFORMATION process{};
    // No application name: the program is searched for as a command would be (the program's
    // folder, the working folder, the system folders, then PATH), as posix_spawnp does elsewhere.
    // A program whose output is taken gets no console window of its own either.
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, output ? TRUE : FALSE,
                          output ? CREATE_NO_WINDOW : 0, nullptr, nullptr, &startup, &process)) {
        return std::nullopt;
    }
    ::CloseHandle(process.hThread);
    return process;
}

}  // namespace

bool start_process(const std::vector<std::string>& arguments, bool wait) {
    const auto process = spawn(arguments);
    if (!process) {
        return false;
    }
    if (wait) {
        ::WaitForSingleObject(process->hProcess, INFINITE);
    }
    ::CloseHandle(process->hProcess);
    return true;
}

ProgramEnd start_watched(const std::vector<std::string>& arguments) {
    const auto started = spawn(arguments);
    if (!started) {
        return {};
    }
    // Closed with the last copy of the ProgramEnd.
    const std::shared_ptr<void> process(started->hProcess, ::CloseHandle);
    return [process] {
        DWORD code = 0;
        if (::WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0 ||
            !::GetExitCodeProcess(process.get(), &code)) {
            return std::optional<int>();
        }
        // A crash ends a program with the exception's code, which is never 0.
        return std::optional<int>(static_cast<int>(code));
    };
}

LimitedRun run_for_at_most(const std::vector<std::string>& arguments, const fs::path& output,
                           std::chrono::milliseconds limit) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Shared in every way: a program that has ended may hold its copy a moment longer (wine).
    const HANDLE file = ::CreateFileW(output.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    const auto process = spawn(arguments, file);
    ::CloseHandle(file);
    if (!process) {
        return {};
    }
    LimitedRun run{LimitedRun::End::exited, 0};
    if (::WaitForSingleObject(process->hProcess, static_cast<DWORD>(limit.count())) !=
        WAIT_OBJECT_0) {
        ::TerminateProcess(process->hProcess, 1);
        ::WaitForSingleObject(process->hProcess, INFINITE);
        run.end = LimitedRun::End::overran;
    }
    DWORD code = 0;
    run.status = ::GetExitCodeProcess(process->hProcess, &code) ? static_cast<int>(code) : -1;
    ::CloseHandle(process->hProcess);
    return run;
}

void set_env(const char* name, const std::optional<std::string>& value) {
    // The C runtime's copy, which platform::env reads, and the system's, which started programs
    // inherit; an empty value removes the variable.
    ::_wputenv_s(win::to_wide(name).c_str(), value ? win::to_wide(*value).c_str() : L"");
}

void replace_file(const fs::path& from, const fs::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw fs::filesystem_error(
            "cannot replace", from, to,
            std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
    }
}

std::optional<int> run_program(const std::vector<std::string>& arguments) {
    const auto process = spawn(arguments);
    if (!process) {
        return std::nullopt;
    }
    ::WaitForSingleObject(process->hProcess, INFINITE);
    DWORD code = 0;
    const bool known = ::GetExitCodeProcess(process->hProcess, &code) != 0;
    ::CloseHandle(process->hProcess);
    if (!known) {
        return std::nullopt;
    }
    return static_cast<int>(code);
}

}  // namespace platform
