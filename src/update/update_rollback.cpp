#include "update/update_rollback.h"

#include "journal/staging_folder.h"
#include "journal/swap_journal.h"
#include "update/self_check.h"

#include <exception>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// `path`, when it lies in the folder `from`, at the same place in `to`.
fs::path moved_along(const fs::path& path, const fs::path& from, const fs::path& to) {
    const fs::path relative = path.lexically_relative(from);
    return relative.empty() || *relative.begin() == ".." ? path : to / relative;
}

}  // namespace

void roll_back_update(const fs::path& staging, const ReplacementTarget& target) {
    const SwapJournal update = SwapJournal::read(staging, target.move);
    StagingFolder undo(target.client_path);
    const fs::path taken_in = undo.path() / "update";
    const auto inside = [&](const fs::path& path) { return moved_along(path, staging, taken_in); };
    const fs::path leftover = leftover_path(target.executable);

    // Out of the next start's sight, which would finish the update. Until the undo's journal is
    // written the new folder holds the update's alone, and the next start removes both: the update
    // is finished then too.
    target.move(staging, taken_in);
    SwapJournal journal(undo.path(), target.move);
    std::optional<fs::path> new_executable;
    const auto& steps = update.steps();
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (step->to == target.executable) {
            new_executable = inside(step->from);
            journal.move(target.executable, *new_executable);
        } else if (step->kind == SwapStep::Kind::make_folder) {
            journal.move(step->to, undo.path() / ("folder-" + std::to_string(steps.rend() - step)));
        } else if (step->from != target.executable && step->from != leftover) {
            journal.move(inside(step->to), inside(step->from));
        }
        // The previous executable comes back last; an older leftover goes with the folders.
    }
    if (!new_executable) {
        throw ReplacementError("the update's journal does not name the new executable");
    }
    journal.move(leftover, target.executable);
    undo.run(journal);
    try {
        keep_failed_version(*new_executable, target.executable, target.move);
    } catch (const std::exception&) {
        // Only the copy for a look is missing; it goes with the folder.
    }
}
