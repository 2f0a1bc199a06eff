#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/version.h"
#include "platform/platform.h"
#include "update/replacement.h"

// The command-line form that a new version is started with before it takes the program's place:
// without a window, it loads its libraries and its Qt platform plugin, prints its version on a
// line of its own and exits 0.
inline constexpr const char* self_check_option = "--self-check";

// How long a new version may take to answer the self-check before it is ended and refused.
inline constexpr std::chrono::seconds self_check_limit{10};

// A new version that failed its self-check: it never took the program's place.
class SelfCheckError : public ReplacementError {
  public:
    using ReplacementError::ReplacementError;
};

// Runs a program with a time limit, as platform::run_for_at_most does.
using RunForAtMost = std::function<platform::LimitedRun(
    const std::vector<std::string>&, const std::filesystem::path&, std::chrono::milliseconds)>;

// Starts `executable` with the self-check option, its answer written to the file `answer`, and
// throws SelfCheckError saying why unless it exits 0 within `limit` having printed `expected`.
void run_self_check(const RunForAtMost& run, const std::filesystem::path& executable,
                    const std::filesystem::path& answer, const Version& expected,
                    std::chrono::milliseconds limit);

// Puts a new version that failed its self-check at "<executable>.failed" for a look, in place of
// the one an earlier update left there.
void keep_failed_version(const std::filesystem::path& fresh,
                         const std::filesystem::path& executable, const MoveFile& move);
