#pragma once

#include <filesystem>
#include <optional>
#include <string>

// A directory link from `link` to `target` for the length of a test, standing for a symbolic
// link or junction that a user made with mklink. On Windows it is a symbolic link (which needs
// developer mode; made() tells). Under wine, where CreateSymbolicLinkW creates nothing, it is a
// Unix link made through ln, which wine shows as a reparse point as Windows shows a link.
class DirectoryLink {
  public:
    DirectoryLink(const std::filesystem::path& target, const std::filesystem::path& link);
    ~DirectoryLink();
    DirectoryLink(const DirectoryLink&) = delete;
    DirectoryLink& operator=(const DirectoryLink&) = delete;

    bool made() const { return made_; }
    // Whether the link is a Unix one seen through wine. Wine cannot remove such a link from the
    // Windows side: its RemoveDirectoryW and DeleteFileW act on the target.
    bool through_wine() const { return unix_link_.has_value(); }

  private:
    std::filesystem::path link_;
    std::optional<std::string> unix_link_;
    bool made_ = false;
};
