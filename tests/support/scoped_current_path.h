/*
 * Records the working folder, switches to `folder`, and switches back when destroyed; the restore
 * ignores errors, so the destructor never throws.
 */
#pragma once

#include <filesystem>

// Makes `folder` the process's working folder until the object goes.
class ScopedCurrentPath {
  public:
    explicit ScopedCurrentPath(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path()) {
        // If this throws, the object never exists, so no restore runs.
        std::filesystem::current_path(folder);
    }
    ~ScopedCurrentPath() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    ScopedCurrentPath(const ScopedCurrentPath&) = delete;
    ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;

  private:
    std::filesystem::path previous_;
};
