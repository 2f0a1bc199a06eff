// The journal of a cut-short swap and its record of progress, which the next start reads from a
// staging folder that anyone able to write beside the program could have filled
// (SwapJournal::read, then the checks made before an undo). The input is the journal, then a NUL
// and the record of progress when it has one.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/file_io.h"
#include "fuzz_check.h"
#include "journal/swap_journal.h"

namespace fs = std::filesystem;

namespace {

void no_move(const fs::path&, const fs::path&) {
    fuzz::require(false, "reading a journal moved a file");
}

bool lies_below(const fs::path& path, const fs::path& folder) {
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text_of(data, size);
    const auto end = input.find('\0');
    const fs::path base = fuzz::empty_scratch_folder() / "app";
    const fs::path staging = base / ".quelm-update-1-1";
    fs::create_directories(staging);
    file_io::write_atomically(SwapJournal::file_in(staging), std::string(input.substr(0, end)));
    if (end != std::string_view::npos) {
        file_io::write_atomically(SwapJournal::progress_in(staging),
                                  std::string(input.substr(end + 1)));
    }
    try {
        const auto journal = SwapJournal::read(staging, no_move);
        for (const auto& step : journal.steps()) {
            fuzz::require(step.kind == SwapStep::Kind::make_folder || lies_below(step.from, base),
                          "a step's file lies outside the program folder");
            fuzz::require(lies_below(step.to, base),
                          "a step's target lies outside the program folder");
        }
        const bool completed = journal.completed();
        journal.check_before_undo(base / "quelm-client");

        // Written again and read back, the journal is the same.
        const std::string text = journal.text();
        file_io::write_atomically(SwapJournal::file_in(staging), text);
        const auto again = SwapJournal::read(staging, no_move);
        fuzz::require(again.text() == text, "a journal written again reads back otherwise");
        fuzz::require(
            again.steps().size() == journal.steps().size() && again.completed() == completed,
            "a journal written again has other steps");
    } catch (const JournalError&) {
        // A refusal: the folder is left as it is.
    }
    return 0;
}
