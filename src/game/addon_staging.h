#pragma once

#include <filesystem>
#include <functional>
#include <vector>

// Moves a folder to a path on the same file system; throws on failure.
using MoveFolder =
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

// std::filesystem::rename, the production MoveFolder.
void rename_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// Before an install: removes the staging folders that earlier installs left in `addon_path`
// (interrupted, or failed with a copy that could not be put back). The previous copies still set
// aside in one are first moved to ".quelm-rescued-<folder>-<date>" (logged at ERROR); a staging
// folder whose copy cannot be moved stays for the next install to try again.
void clear_leftover_staging(const std::filesystem::path& addon_path, const MoveFolder& move);

// A hidden folder ".quelm-staging-<hex>" inside the AddOns folder (or, for a restore of settings,
// inside the folder that holds what is restored) (the same file system, so that
// moving out of it is a rename) that holds the extracted package ("new") and, once that is
// complete, the listed folders it replaces ("old", each under its own name). Removed when it goes
// out of scope, unless a previous copy could neither be put back nor rescued.
class AddonStaging {
  public:
    // Throws std::runtime_error when no staging folder can be made.
    AddonStaging(const std::filesystem::path& addon_path, MoveFolder move);
    ~AddonStaging();
    AddonStaging(const AddonStaging&) = delete;
    AddonStaging& operator=(const AddonStaging&) = delete;

    // Where the package is extracted to.
    std::filesystem::path incoming() const { return root_ / "new"; }

    // Moves each listed real folder into the staging folder. A symbolic link or a file of a
    // listed name stays: folder removal would leave it in place too. Throws when a move fails;
    // the folders moved until then stay set aside for restore().
    void set_aside(const std::vector<std::filesystem::path>& listed);
    // Moves `original`, whatever it is, into the staging folder in the same way.
    void set_aside_entry(const std::filesystem::path& original);

    // Puts the folders set aside back in place of whatever now stands there. A copy that cannot
    // be put back is moved to ".quelm-rescued-<folder>-<date>" (a name nothing removes), or
    // stays in the staging folder when even that fails; each is logged at ERROR. Returns where
    // each such copy lies now.
    std::vector<std::filesystem::path> restore();

  private:
    struct SetAside {
        std::filesystem::path original;
        std::filesystem::path kept;
    };

    std::filesystem::path addon_path_;
    MoveFolder move_;
    std::filesystem::path root_;
    std::vector<SetAside> set_aside_;
    bool keep_ = false;
};
