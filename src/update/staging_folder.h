#pragma once

#include <filesystem>

// A new, empty, hidden folder inside `parent` that is removed with everything in it when the
// object goes, also when a failure unwinds past it. Made beside the program rather than in the
// system's temporary folder so that moving files out of it is a rename on the same file system.
class StagingFolder {
  public:
    // Throws std::filesystem::filesystem_error when no folder can be created.
    explicit StagingFolder(const std::filesystem::path& parent);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Leaves the folder in place when the object goes: it holds files that are still needed.
    void keep() { keep_ = true; }

  private:
    std::filesystem::path path_;
    bool keep_ = false;
};
