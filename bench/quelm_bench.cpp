// quelm-bench: the program's own code behind the command lines of the reference scripts in
// bench/reference, so that the two can be timed on the same data in turn (scripts/bench).
#include <iostream>
#include <string>
#include <vector>

#include "bench_modes.h"

namespace {

// Printed on standard error when the mode is missing or names no mode.
constexpr const char* usage =
    "usage: quelm-bench backup [--day YYYY-MM-DD] [--poll] [--normal-priority] GAME_DIR OUT_DIR\n"
    "                          [FLAVOR ...]\n"
    "       quelm-bench install PACKAGE.zip GAME_DIR [DIR,DIR,...]\n"
    "       quelm-bench detect [--repeat N] GAME_DIR\n"
    "       quelm-bench spin SECONDS THREADS\n"
    "       quelm-bench restore FLAVOR_DIR ARCHIVE BACKUP_DIR\n"
    "       quelm-bench settings GAME_DIR BACKUP_DIR\n"
    "--day writes the archives of that day (default today), taking unchanged files over from\n"
    "the most recent archive of an earlier day in OUT_DIR;\n"
    "--poll measures how late a 100 ms poll on the main thread fires while the backups run;\n"
    "--normal-priority leaves the compression threads at the priority of the others.\n"
    "spin computes on THREADS threads for SECONDS: a stand-in for a program beside the backups.\n"
    "restore brings FLAVOR_DIR's WTF back from ARCHIVE, what it replaces kept in BACKUP_DIR for\n"
    "the time of the run.\n"
    "settings checks every flavor's SavedVariables against the daily archives in BACKUP_DIR.\n"
    "Each mode prints one line 'BENCH key=value ...' with its in-process figures on standard\n"
    "error; the exit status is 0 when every flavor ended as it should.\n";

}  // namespace

int main(int argc, char** argv) {
    // argv[0] is skipped: all[0] is the mode, and rest holds the mode's own arguments.
    const std::vector<std::string> all(argv + 1, argv + argc);
    // With no arguments at all, the usage goes out and nothing runs.
    if (all.empty()) {
        std::cerr << usage;
        // Status 2 marks a usage error, apart from 1 for a failed run.
        return 2;
    }
    const std::vector<std::string> rest(all.begin() + 1, all.end());
    // Any standard exception a mode throws, such as from its own argument check, becomes one line
    // on standard error and status 1.
    try {
        // Mode names match exactly, letter case included; the matching mode's status becomes the
        // program's.
        if (all[0] == "backup") {
            return run_backup(rest);
        }
        if (all[0] == "install") {
            return run_install(rest);
        }
        if (all[0] == "detect") {
            return run_detect(rest);
        }
        if (all[0] == "restore") {
            return run_restore(rest);
        }
        if (all[0] == "settings") {
            return run_settings_check(rest);
        }
        if (all[0] == "spin") {
            return run_spin(rest);
        }
    } catch (const std::exception& failure) {
        std::cerr << "quelm-bench: " << failure.what() << "\n";
        return 1;
    }
    // Reached only when all[0] is none of the six modes.
    std::cerr << usage;
    return 2;
}
