/*
 * Starts a freshly installed executable with the self-check option under a time limit, then reads
 * the version it wrote to the answer file and compares it with the expected one. Any ending short
 * of an exact match throws SelfCheckError, with a message naming how the run ended.
 * keep_failed_version sets a refused executable aside beside the program.
 */
#include "update/self_check.h"

#include "base/file_io.h"
#include "journal/stop_point.h"
#include "platform/path_kind.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string text) {
    // Only trailing newlines, carriage returns and spaces are removed; leading ones stay.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

void run_self_check(const RunForAtMost& run, const fs::path& executable, const fs::path& answer,
                    const Version& expected, std::chrono::milliseconds limit) {
    const std::string started = "the new version, started with " + std::string(self_check_option);
    swap_stop_point();
    const auto ended = run({platform::path_to_utf8(executable), self_check_option}, answer, limit);
    swap_stop_point();
    switch (ended.end) {
        case platform::LimitedRun::End::not_started:
            throw SelfCheckError("the new version " + platform::path_to_utf8(executable) +
                                 " could not be started");
        case platform::LimitedRun::End::overran:
            throw SelfCheckError(started + ", did not end within " + std::to_string(limit.count()) +
                                 " ms and was ended");
        case platform::LimitedRun::End::exited:
            break;
    }
    // -1 after a normal exit is taken as an end by a signal. This test comes before the general
    // non-zero one, which would otherwise report it as status -1.
    if (ended.status == -1) {
        throw SelfCheckError(started + ", was ended by a signal");
    }
    if (ended.status != 0) {
        throw SelfCheckError(started + ", ended with status " + std::to_string(ended.status));
    }
    std::string text;
    try {
        text = trimmed(file_io::read(answer));
    } catch (const std::system_error& failure) {
        throw SelfCheckError(started + ", left no answer: " + failure.what());
    }
    // An answer that does not parse and one naming another version are refused alike.
    const auto version = Version::parse(text);
    if (!version || *version != expected) {
        throw SelfCheckError(started + ", answered \"" + text + "\" instead of its version " +
                             expected.to_string());
    }
}

void keep_failed_version(const fs::path& fresh, const fs::path& executable, const MoveFile& move) {
    fs::path failed = executable;
    failed += ".failed";
    std::error_code error;
    // Any earlier client.failed, file or folder, is removed first, and an error there is ignored;
    // a move that still fails throws.
    fs::remove_all(failed, error);
    move(fresh, failed);
}
