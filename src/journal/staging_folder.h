#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

class SwapJournal;

// A new, empty, hidden folder inside `parent` that is removed with everything in it when the
// object goes, also when a failure unwinds past it. Made beside the program rather than in the
// system's temporary folder so that moving files out of it is a rename on the same file system.
// Its name, "<prefix><process id>-<number>" (".quelm-update-" for the program's own update,
// ".quelm-staging-" for a player's folders), tells which process works in it.
class StagingFolder {
  public:
    static constexpr std::string_view update_prefix = ".quelm-update-";
    static constexpr std::string_view folders_prefix = ".quelm-staging-";

    // Throws std::filesystem::filesystem_error when no folder can be created.
    explicit StagingFolder(const std::filesystem::path& parent,
                           std::string_view prefix = update_prefix);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Leaves the folder in place when the object goes: it holds files that are still needed.
    void keep() { keep_ = true; }

    // Runs `journal`, whose file lies in this folder, and keeps the folder when the journal is
    // still needed: after an IncompleteRestoreError.
    void run(SwapJournal& journal);

    // Whether `name` is that of a staging folder of `prefix`.
    static bool is_staging_name(const std::filesystem::path& name,
                                std::string_view prefix = update_prefix);
    // The id of the process that made the staging folder `name`, when its name tells.
    static std::optional<long> owner_of(const std::filesystem::path& name,
                                        std::string_view prefix = update_prefix);
    // Whether a StagingFolder of this process works in `folder` right now (another thread's).
    static bool in_use(const std::filesystem::path& folder);
    // Removes a staging folder: its journal first, so that a removal cut short leaves a folder
    // that is only to be removed, and the journal's record of progress last, so that a folder
    // holding that record without its journal tells a removal cut short after the swap had
    // ended from a swap cut short before its journal was written.
    static void remove(const std::filesystem::path& folder);

  private:
    std::filesystem::path path_;
    bool keep_ = false;
};
