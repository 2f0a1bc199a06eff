#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/earlier_archive.h"

struct zip;

// Writes a zip archive of files read from disk: every entry deflated at level 9, with its file's
// modification time (local time, 1980-01-01 at the earliest) and its mode (file type and
// permission bits) in the upper 16 bits of the external attributes, for Unix. Files are read and
// deflated in parts of a few megabytes on every core while the archive is written in order, so
// memory stays bounded whatever their sizes.
//
// A file that an earlier archive of the same folder holds unchanged (same name, size and time,
// and data that inflates to exactly the file's bytes) is not compressed again: that entry's
// deflated data is copied as it is. The archive holds the same entries either way.
//
// Nothing appears under the destination's name before the archive is complete: it is built
// under a temporary name beside it (the destination's name followed by `partial_marker`) and
// renamed over the destination at the end, so a crash leaves only a partial file.
class BackupWriter {
  public:
    // Told of each file left out of the archive, with the reason.
    using SkipReport =
        std::function<void(const std::filesystem::path& file, const std::string& reason)>;

    static constexpr std::string_view partial_marker = ".part-";

    // Throws ArchiveError when the archive cannot be started.
    BackupWriter(std::filesystem::path destination, SkipReport on_skip);
    // An archive that was not committed leaves no file behind.
    ~BackupWriter();
    BackupWriter(const BackupWriter&) = delete;
    BackupWriter& operator=(const BackupWriter&) = delete;

    // Takes over unchanged files from the archive `earlier`, which is only read. Returns why it
    // cannot be read as a zip archive, and then compresses every file. Call before add_file.
    std::optional<std::string> reuse_from(const std::filesystem::path& earlier);

    // Adds the file `file` (links followed) as the entry `name`: UTF-8, "/" between components;
    // a name with any non-ASCII character is flagged as UTF-8. A file that is not a regular file
    // or cannot be opened is reported and left out; the result says whether it was added. The
    // file is read later, by commit(). Throws ArchiveError when the entry cannot be recorded.
    bool add_file(const std::filesystem::path& file, const std::string& name);

    // Stores `text` as the archive's comment (an archive without entries keeps none). Throws
    // ArchiveError when it cannot be recorded.
    void set_comment(const std::string& text);

    // Reads and compresses every file, writes the archive and renames it over the destination.
    // A file that cannot be read any more is reported and left out. Throws ArchiveError when the
    // archive cannot be written; nothing is left behind then.
    void commit();

  private:
    struct Entry;

    void close_archive();
    bool write_archive();
    bool settle_failed_entries();
    std::size_t live_entries() const;

    std::filesystem::path destination_;
    std::filesystem::path partial_;
    SkipReport on_skip_;
    zip* archive_ = nullptr;
    std::unique_ptr<EarlierArchive> earlier_;
    std::vector<Entry> entries_;
    bool committed_ = false;
};
