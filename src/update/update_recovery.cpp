/*
 * Finishes or undoes interrupted updates by giving the shared swap recovery a description of an
 * update.
 */
#include "update/update_recovery.h"

#include "journal/staging_folder.h"
#include "journal/swap_recovery.h"

void recover_interrupted_updates(const std::filesystem::path& client_path,
                                 const std::filesystem::path& program, const MoveFile& move) {
    // This is built once: the prefix that marks an update's staging folders, and the phrases
    // recovery uses to describe one.
    static const SwapKind update{StagingFolder::update_prefix, "an update",
                                 "the new version was in place", "The update was finished.",
                                 "The previous version"};
    recover_interrupted_swaps(client_path, update, move, program);
}
