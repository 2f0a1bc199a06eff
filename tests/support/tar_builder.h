#pragma once

#include <string>
#include <vector>

// Builds real tar archives in memory with libarchive (pax format), entry by entry, as a hostile
// producer would: names and link targets are written exactly as given, so absolute paths, ".."
// and backslashes stay in the archive.
class TarBuilder {
  public:
    enum class Compression { none, gzip, bzip2, xz };

    TarBuilder& file(std::string name, std::string content, unsigned mode = 0644);
    TarBuilder& folder(std::string name);
    TarBuilder& symlink(std::string name, std::string target);
    TarBuilder& hardlink(std::string name, std::string target);
    TarBuilder& fifo(std::string name);
    TarBuilder& char_device(std::string name);

    // Throws std::runtime_error when libarchive refuses an entry.
    std::string bytes(Compression compression = Compression::none) const;

  private:
    struct Entry {
        std::string name;
        unsigned type = 0;  // AE_IF* of archive_entry.h
        unsigned mode = 0644;
        std::string content;
        std::string link;  // symbolic-link target or hard-link target
    };
    std::vector<Entry> entries_;
};
