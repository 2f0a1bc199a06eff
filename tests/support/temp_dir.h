#pragma once

#include <filesystem>
#include <string_view>

// A fresh, empty folder under the system's temporary folder, removed with everything in it
// when the object goes (permissions that a test took away are given back first).
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Creates the folder `relative` (with its parents) inside this one; returns its path.
    std::filesystem::path make_folder(const std::filesystem::path& relative) const;
    // Writes `bytes` to the file `relative` (creating its parent folders); returns its path.
    std::filesystem::path write_file(const std::filesystem::path& relative,
                                     std::string_view bytes = {}) const;

  private:
    std::filesystem::path path_;
};
