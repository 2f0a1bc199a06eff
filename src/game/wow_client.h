#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/version.h"
#include "game/addon_staging.h"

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
    void backup_cleanup();
    void backup_thread(std::chrono::system_clock::time_point now);

    const std::string& os() const { return os_; }

    // Moves a folder inside the AddOns folder while installing (the previous copy set aside, put
    // back or rescued); a rename when empty. Tests make single steps fail.
    MoveFolder install_move;

  private:
    std::string os_;
};
