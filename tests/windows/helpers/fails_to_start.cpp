// Stands in for a new version that passes its self-check but cannot start: started with
// --self-check it prints the text of version.txt beside it and exits 0; started otherwise it
// exits 3 at once, before any window.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 || std::wcscmp(argv[1], L"--self-check") != 0) {
        return 3;
    }
    std::wstring version_file = argv[0];
    const auto folder_end = version_file.find_last_of(L"\\/");
    version_file.resize(folder_end == std::wstring::npos ? 0 : folder_end + 1);
    version_file += L"version.txt";
    std::FILE* in = ::_wfopen(version_file.c_str(), L"rb");
    if (in == nullptr) {
        return 4;
    }
    char text[64] = {};
    const std::size_t size = std::fread(text, 1, sizeof(text) - 1, in);
    std::fclose(in);
    // As read, line ends included.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    std::fwrite(text, 1, size, stdout);
    return std::fflush(stdout) == 0 ? 0 : 5;
}
