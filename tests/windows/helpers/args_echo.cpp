// Writes the arguments it was started with, after the first, to the file named by the first:
// each one in UTF-16 followed by a null character, as the C runtime split the command line.
#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return 2;
    }
    std::FILE* out = ::_wfopen(argv[1], L"wb");
    if (out == nullptr) {
        return 3;
    }
    for (int i = 2; i < argc; ++i) {
        std::fwrite(argv[i], sizeof(wchar_t), std::wcslen(argv[i]) + 1, out);
    }
    return std::fclose(out) == 0 ? 0 : 4;
}
