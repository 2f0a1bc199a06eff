// Holds the file named by its first argument open without sharing it (no other process may
// read, write, rename or delete it) until the file named by its second argument exists; writes
// "held" to standard output once the file is open, and creates the file named by its third
// argument, when there is one, for a caller that cannot read that output. The self-update run
// uses it for a file that cannot be replaced, the restore tests for settings held open.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        return 2;
    }
    const HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 3;
    }
    std::puts("held");
    std::fflush(stdout);
    if (argc > 3) {
        const HANDLE told = ::CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (told == INVALID_HANDLE_VALUE) {
            return 4;
        }
        ::CloseHandle(told);
    }
    while (::GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES) {
        ::Sleep(100);
    }
    ::CloseHandle(file);
    return 0;
}
