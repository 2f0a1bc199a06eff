#include <exception>

#include "base/log.h"
#include "game/folder_swap.h"
#include "game/wow_client.h"
#include "journal/swap_recovery.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

fs::path WoWClient::settings_folder() const {
    return platform::is_link(wtf_path) ? platform::link_destination(wtf_path) : wtf_path;
}

// Two listings: the AddOns folder and the folder that holds the settings folder. Nothing below
// them is walked, so that a start stays fast.
void WoWClient::recover_swaps() {
    ::recover_interrupted_swaps(addon_path, FolderSwap::addons, rename_folder);
    try {
        ::recover_interrupted_swaps(settings_folder().parent_path(), FolderSwap::settings,
                                    rename_folder);
    } catch (const std::exception& failure) {
        qlog::warning("Cannot look for a restore of " + client_flavor +
                      " cut short: " + failure.what());
    }
}
