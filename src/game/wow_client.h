#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"
#include "game/folder_swap.h"

class ZipArchive;

// One usable client flavor of the game installation (a folder such as _retail_): its addon and
// settings folders, the installed version of each addon, and the operations that install,
// remove and back up.
class WoWClient {
  public:
    // Reads the installed versions of Tavro and Quelm at once. `os` selects the platform's
    // rules for names (case of wildcards, characters allowed in file names).
    WoWClient(const std::filesystem::path& path, const std::filesystem::path& backup_dir,
              std::string os);

    std::string client_flavor;
    std::filesystem::path addon_path;
    std::filesystem::path wtf_path;
    std::filesystem::path backup_path;
    // Addon name to installed version; an empty value means not installed.
    std::map<std::string, std::optional<Version>> addons;

    // Detection (wow_client.cpp).
    void detect_addon(const std::string& name);

    // Installation and removal (wow_client_install.cpp). install_addon throws InstallFailure
    // when the package cannot be written: the previous copy is then back in place, or, where it
    // could not be put back, kept under a name that nothing removes (".quelm-rescued-...").
    void install_addon(const ZipArchive& archive, const std::vector<std::string>& directories);
    void uninstall_addon(const std::vector<std::string>& directories);
    void cleanup_addon();

    // Backups (wow_client_backup.cpp). `now` is the moment of the backup; its local date names
    // the archive.
    bool backup_wtf(std::chrono::system_clock::time_point now);
    // The rule of seven: beyond seven, the earliest created archive goes, one per start.
    // Archives named in `keep` (holding the sound copy of damaged settings) never go.
    void backup_cleanup(const std::vector<std::string>& keep = {});
    // The rule of keep_older_backups on the local date of `now` (backup_keeping): every archive
    // it does not keep goes at once, but those named in `keep`.
    void backup_rotation(std::chrono::system_clock::time_point now,
                         const std::vector<std::string>& keep);
    // backup_wtf, then the settings check (check_flavor_settings), then the rotation.
    void backup_thread(std::chrono::system_clock::time_point now);
    // Whether the rotation keeps weekly and monthly archives besides the seven newest: the
    // player's setting KeepOlderBackups, which the core sets on the clients it finds.
    bool keep_older_backups = false;

    // Restore (wow_client_restore.cpp). Brings back the whole settings folder (`part` empty),
    // or the file or folder `part` below it ("/" between components), from the backup
    // `archive`; every other file stays as it is. What is replaced is first archived in the
    // Backups folder as a before-restore archive; a backup of that kind restores the part it
    // holds when `part` is empty. Throws RestoreFailure when it is refused (the game runs from
    // this flavor, the archive is damaged or hostile, the part is not in it) or fails; the
    // settings folder is then as it was.
    struct RestoreOutcome {
        std::string part;                           // what was restored, "" for all
        std::size_t files = 0;                      // how many files were written
        std::optional<std::filesystem::path> kept;  // the before-restore archive, if any
    };
    RestoreOutcome restore_wtf(const std::filesystem::path& archive, std::string part,
                               std::chrono::system_clock::time_point now);
    // The settings folder as it really is: WTF, or, when WTF is a link, where it leads. A
    // restore stages beside it.
    std::filesystem::path settings_folder() const;
    // Finishes or undoes what installs, removals and restores cut short by a kill or a crash left
    // in this flavor (wow_client_recovery.cpp): at every start, before anything else reads the
    // flavor's folders. Logs a line for each staging folder it found, and never throws.
    void recover_swaps();

    // Removes the flavor's before-restore archives past their days, and partial ones.
    void before_restore_cleanup(std::chrono::system_clock::time_point now);

    const std::string& os() const { return os_; }

    // Called with the name of each step of a restore before it runs ("stage", "keep",
    // "set aside", "move in"); tests make one throw.
    std::function<void(std::string_view step)> restore_step;

    // Moves a folder inside the AddOns folder while installing (the previous copy set aside, put
    // back or rescued); a rename when empty. Tests make single steps fail.
    MoveFolder install_move;

  private:
    std::optional<std::filesystem::path> keep_before_restore(
        const std::filesystem::path& target, const std::string& part,
        std::chrono::system_clock::time_point now);

    std::string os_;
    // Held by a backup and by a restore of the settings folder: a backup started during a
    // restore (the day's first start, say) waits for it, and stores the restored settings, not a
    // mix of the two. Shared by copies, which stand for the same folder.
    std::shared_ptr<std::mutex> settings_in_use_ = std::make_shared<std::mutex>();
};
