// start_process on Windows: the argument list reaches the started program unchanged, since the
// command line is quoted by the rules its C runtime splits it by.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The helper is looked for in the folder of the running test program, so it has to be built into
// that same folder.
fs::path args_echo() {
    return platform::executable_path().parent_path() / "windows_args_echo.exe";
}

// The arguments the helper wrote, split at its null terminators, in UTF-8.
std::vector<std::string> echoed(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file is read as UTF-16 code units, two bytes per wchar_t on Windows; halving the byte
    // count drops an odd last byte, and the raw copy keeps the machine's byte order.
    std::wstring wide(bytes.size() / 2, L'\0');
    bytes.copy(reinterpret_cast<char*>(wide.data()), wide.size() * 2);
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // Each argument ends at a null character, and anything after the last null is dropped; two
    // nulls in a row give an empty argument, so "a", null, null, "b", null yields "a", "" and "b".
    for (std::size_t end; (end = wide.find(L'\0', start)) != std::wstring::npos; start = end + 1) {
        arguments.push_back(platform::path_to_utf8(fs::path(wide.substr(start, end - start))));
    }
    return arguments;
}

}  // namespace

TEST(WindowsProcess, ArgumentsArriveUnchanged) {
    const TempDir temp;
    const fs::path out = temp.path() / "args.bin";
    // Each entry tests one splitting case. The cases are an empty argument, embedded quotes,
    // backslashes that end an argument or stand before a quote, a leading double backslash, a tab,
    // text outside code page 1252, and cmd characters and %PATH% that must arrive unexpanded.
    const std::vector<std::string> arguments = {
        "plain",
        "two words",
        "",
        "say \"hi\"",
        "C:\\Program Files\\Quelm Client\\",
        "C:\\trailing\\",
        "back\\\\\"quote",
        "\\\\server\\share\\x",
        "tab\there",
        "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
        "& | < > ^ %PATH%",
    };
    // The helper takes the output file as its first argument, so only the entries after it come
    // back from echoed.
    std::vector<std::string> command = {platform::path_to_utf8(args_echo()),
                                        platform::path_to_utf8(out)};
    command.insert(command.end(), arguments.begin(), arguments.end());

    // The output file is read as soon as the call returns, so the check depends on the helper
    // having written it by then.
    ASSERT_TRUE(platform::start_process(command, true));
    EXPECT_EQ(echoed(out), arguments);
}

TEST(WindowsProcess, ProgramPathMayHoldBlanks) {
    const TempDir temp;
    fs::create_directory(temp.path() / "Quelm Client");
    // Blanks in both the folder name and the file name check that the program path is quoted as a
    // whole rather than split into a program and arguments.
    const fs::path program = temp.path() / "Quelm Client" / "args echo.exe";
    fs::copy_file(args_echo(), program);
    const fs::path out = temp.path() / "args.bin";

    ASSERT_TRUE(platform::start_process(
        {platform::path_to_utf8(program), platform::path_to_utf8(out), "x"}, true));
    EXPECT_EQ(echoed(out), std::vector<std::string>{"x"});
}

TEST(WindowsProcess, MissingProgramIsReported) {
    const TempDir temp;
    // A path to no file and an empty command both give false.
    EXPECT_FALSE(platform::start_process({platform::path_to_utf8(temp.path() / "none.exe")}, true));
    EXPECT_FALSE(platform::start_process({}, true));
}

// run_for_at_most, as the self-update's self-check runs a new version: its standard output goes
// to the file, its exit status comes back, and one that runs past the limit is ended.
TEST(WindowsProcess, ARunWithATimeLimitTakesTheOutputAndEndsAnOverrun) {
    const TempDir temp;
    const fs::path program = temp.path() / "new" / "QuelmClient.exe";
    fs::create_directories(program.parent_path());
    fs::copy_file(platform::executable_path().parent_path() / "windows_fails_to_start.exe",
                  program);
    // Binary mode keeps CR LF as written; text mode on Windows would turn it into CR CR LF and the
    // exact comparison below would fail.
    std::ofstream(program.parent_path() / "version.txt", std::ios::binary) << "1.2.0\r\n";
    const fs::path output = temp.path() / "answer";
    const std::string path = platform::path_to_utf8(program);
    const auto limit = std::chrono::milliseconds(60'000);

    auto run = platform::run_for_at_most({path, "--self-check"}, output, limit);
    EXPECT_EQ(run.end, platform::LimitedRun::End::exited);
    EXPECT_EQ(run.status, 0);
    {
        std::ifstream in(output, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                  "1.2.0\r\n");
    }

    // Without --self-check the same program exits with status 3, which comes back as exited with
    // that status rather than as a failure to start.
    run = platform::run_for_at_most({path}, output, limit);
    EXPECT_EQ(run.end, platform::LimitedRun::End::exited);
    EXPECT_EQ(run.status, 3);

    // Holds a file until one that never comes exists.
    const fs::path held = temp.path() / "held";
    std::ofstream(held) << "x";
    const fs::path holder = platform::executable_path().parent_path() / "windows_hold_file.exe";
    // Nothing creates the file named never, so only the 500 ms limit ends this run.
    run = platform::run_for_at_most({platform::path_to_utf8(holder), platform::path_to_utf8(held),
                                     platform::path_to_utf8(temp.path() / "never")},
                                    output, std::chrono::milliseconds(500));
    EXPECT_EQ(run.end, platform::LimitedRun::End::overran);

    // A program that does not exist ends as not_started, a result apart from both exited and
    // overran.
    EXPECT_EQ(platform::run_for_at_most({path + ".missing"}, output, limit).end,
              platform::LimitedRun::End::not_started);
}
