/*
 * Opens a zip backup of one flavor's WTF folder with libzip, checks every entry before anything is
 * read, and then copies chosen entries out to files or into memory. open stores the path and
 * system name and runs read_entries, which throws on the first bad entry and otherwise keeps one
 * Entry per file, with its path taken relative to the "<flavor>/WTF" prefix that all entries
 * share. extract and read open the zip again for each call or thread, so no libzip handle is
 * shared, and both compare each entry's size and CRC with the stored ones. zip_entry_count only
 * counts entries.
 */
#include "archive/backup_reader.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "archive/archive_error.h"
#include "archive/entry_name.h"
#include "archive/libzip_handles.h"
#include "archive/raw_deflate.h"
#include "archive/thread_shares.h"
#include "archive/zip_time.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Writing files is mostly the file system's work, which goes faster on two threads than on one
// and little faster beyond.
constexpr std::size_t max_threads = 4;

std::string describe(const fs::path& path) {
    return platform::path_to_utf8(path);
}

// ZIP_RDONLY is always added; read_entries passes ZIP_CHECKCONS for libzip's consistency check,
// and extraction passes no flags.
Zip open_zip(const fs::path& path, int flags) {
    int code = 0;
    zip_t* zip = zip_open(describe(path).c_str(), ZIP_RDONLY | flags, &code);
    if (zip == nullptr) {
        throw ArchiveError("The backup " + describe(path) +
                           " is damaged: " + zip_open_error_text(code));
    }
    return Zip(zip);
}

// Backslash separates only when os is "Windows"; on other systems it stays part of the name.
bool is_separator(char c, std::string_view os) {
    return c == '/' || (os == "Windows" && c == '\\');
}

// Empty parts are kept: "a//b/" gives "a", "", "b", "", so a trailing empty part marks a folder
// entry, and an empty name gives one empty part.
std::vector<std::string> split(std::string_view name, std::string_view os) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= name.size(); ++at) {
        if (at == name.size() || is_separator(name[at], os)) {
            parts.emplace_back(name.substr(start, at - start));
            start = at + 1;
        }
    }
    return parts;
}

// On Windows the bytes are compared after std::tolower; names of different lengths never match.
bool same_name(std::string_view a, std::string_view b, std::string_view os) {
    if (os != "Windows") {
        return a == b;
    }
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// How many leading components the "<flavor folder>/WTF" prefix of `parts` takes, or nothing.
std::optional<std::size_t> prefix_length(const std::vector<std::string>& parts,
                                         std::string_view flavor_folder, std::string_view os) {
    // The prefix may start at any depth: for "Game/_retail_/WTF/Config.wtf" and flavor "_retail_"
    // this returns 3. The last part is never tried as the flavor, since WTF must follow it.
    for (std::size_t at = 0; at + 1 < parts.size(); ++at) {
        if (same_name(parts[at], flavor_folder, os) && same_name(parts[at + 1], "WTF", os)) {
            return at + 2;
        }
    }
    return std::nullopt;
}

}  // namespace

BackupReader::~BackupReader() = default;

std::unique_ptr<BackupReader> BackupReader::open(const fs::path& archive,
                                                 std::string_view flavor_folder, std::string os) {
    std::unique_ptr<BackupReader> reader(new BackupReader());
    // Both fields are set before read_entries, which needs them for its messages and separators.
    reader->path_ = archive;
    reader->os_ = std::move(os);
    reader->read_entries(flavor_folder);
    return reader;
}

void BackupReader::read_entries(std::string_view flavor_folder) {
    // Every refusal throws, so one bad entry ends the whole read and open returns no reader.
    const auto refuse = [&](std::string_view name, const std::string& why) {
        throw ArchiveError("The backup " + describe(path_) + " is refused: its entry \"" +
                           shown_entry_name(name) + "\" " + why);
    };
    const Zip zip = open_zip(path_, ZIP_CHECKCONS);
    int comment_length = 0;
    // The comment is kept byte for byte, with the length libzip reports.
    if (const char* comment = zip_get_archive_comment(zip.get(), &comment_length, ZIP_FL_ENC_RAW)) {
        comment_.assign(comment, static_cast<std::size_t>(comment_length));
    }
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    // A negative count is libzip's error value; max_entries bounds how many entries are checked at
    // all.
    if (count < 0 || static_cast<std::uint64_t>(count) > max_entries) {
        throw ArchiveError("The backup " + describe(path_) + " is refused: it holds more than " +
                           std::to_string(max_entries) + " entries");
    }
    std::vector<std::string> prefix;
    std::unordered_set<std::string> seen;
    std::uint64_t total = 0;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        const char* raw = zip_get_name(zip.get(), index, ZIP_FL_ENC_STRICT);
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Without a known size and CRC the entry could not be checked when it is read, so the
        // archive counts as damaged.
        if (raw == nullptr || zip_stat_index(zip.get(), index, ZIP_FL_ENC_STRICT, &stat) != 0 ||
            (stat.valid & ZIP_STAT_SIZE) == 0 || (stat.valid & ZIP_STAT_CRC) == 0) {
            throw ArchiveError("The backup " + describe(path_) + " is damaged at entry " +
                               std::to_string(index) + ": " + zip_strerror(zip.get()));
        }
        const std::string name = raw;
        // A name starting with a separator, or with a drive such as "C:", is refused on every
        // system.
        if (name.empty() || is_separator(name.front(), os_) ||
            (name.size() > 1 && name[1] == ':')) {
            refuse(name, "has an absolute name");
        }
        auto parts = split(name, os_);
        // Only ".." as a whole part is refused; a name like "a..b" passes here.
        if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
            refuse(name, "climbs out with \"..\"");
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(zip.get(), index, 0, &system, &attributes);
        // The upper 16 bits of the external attributes hold the Unix mode; the type is checked
        // only for entries made on Unix, and a type of 0 is let through.
        const std::uint32_t type = (attributes >> 16) & unix_type_mask;
        if (system == ZIP_OPSYS_UNIX && type == unix_type_link) {
            refuse(name, "is a symbolic link");
        }
        if (system == ZIP_OPSYS_UNIX && type != 0 && type != unix_type_file &&
            type != unix_type_folder) {
            refuse(name, "is a device node, FIFO or socket");
        }
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
            stat.encryption_method != ZIP_EM_NONE) {
            refuse(name, "is encrypted");
        }
        if ((stat.valid & ZIP_STAT_COMP_METHOD) == 0 ||
            zip_compression_method_supported(stat.comp_method, 0) == 0) {
            refuse(name, "uses an unsupported compression method");
        }
        // The first entry fixes the prefix; every later one must start with the same parts,
        // compared exactly even on Windows, and have at least one part after it.
        if (prefix.empty()) {
            const auto length = prefix_length(parts, flavor_folder, os_);
            if (!length) {
                refuse(name, "does not lie in " + std::string(flavor_folder) + "/WTF");
            }
            prefix.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(*length));
        }
        if (parts.size() <= prefix.size() ||
            !std::equal(prefix.begin(), prefix.end(), parts.begin())) {
            refuse(name, "does not share the other entries' " + std::string(flavor_folder) +
                             "/WTF folder");
        }
        parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
        // A name ending in a separator leaves an empty last part, as "_retail_/WTF/Account/" does.
        if (parts.back().empty()) {
            // A folder entry: its files bring it back.
            continue;
        }
        std::string path;
        for (const auto& part : parts) {
            // Empty parts from doubled separators and "." parts are dropped, so "a//./b" becomes
            // "a/b"; the parts are joined with "/" on every system.
            if (part.empty() || part == ".") {
                continue;
            }
            if (!is_plain_name(part, os_)) {
                refuse(name, "holds a name this system cannot use");
            }
            path += (path.empty() ? "" : "/") + part;
        }
        if (const auto problem = entry_name_problem(path, os_)) {
            refuse(name, *problem);
        }
        // Windows takes names that differ in letter case for the same file.
        std::string key = path;
        // The lower-cased key makes "Config.wtf" and "config.WTF" one entry on Windows, while path
        // keeps the case written in the archive.
        if (os_ == "Windows") {
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        }
        if (!seen.insert(std::move(key)).second) {
            refuse(name, "is given twice");
        }
        // Written as a subtraction so that the sum cannot overflow: total never exceeds
        // max_expanded_size, so the difference is the room left.
        if (stat.size > max_expanded_size - total) {
            throw ArchiveError("The backup " + describe(path_) + " is refused: it expands past " +
                               std::to_string(max_expanded_size >> 30) + " GiB");
        }
        total += stat.size;
        // index finds the entry in libzip again later, and size, crc and mtime feed the checks of
        // extract_one and read.
        entries_.push_back(Entry{std::move(path), index, stat.size, stat.crc, stat.mtime});
    }
}

// Writes one entry to target with the caller's zip handle and buffer, so a thread reuses both
// across its files.
void BackupReader::extract_one(void* zip, const Entry& entry, const fs::path& target,
                               std::vector<char>& buffer) const {
    const auto fail = [&](const std::string& why) {
        throw ArchiveError("The backup " + describe(path_) + " is damaged: " + entry.path + " " +
                           why);
    };
    ZipFile file(zip_fopen_index(static_cast<zip_t*>(zip), entry.index, 0));
    if (!file) {
        fail(std::string("cannot be read: ") + zip_strerror(static_cast<zip_t*>(zip)));
    }
    // trunc empties a file already at target, so none of its old content stays.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    const auto write_failure = [&] {
        throw ArchiveError("Cannot write " + describe(target) + ": " + std::strerror(errno));
    };
    if (!out) {
        write_failure();
    }
    std::uint64_t written = 0;
    std::uint32_t crc = 0;
    for (;;) {
        const zip_int64_t count = zip_fread(file.get(), buffer.data(), buffer.size());
        if (count < 0) {
            fail(std::string("cannot be read: ") + zip_file_strerror(file.get()));
        }
        if (count == 0) {
            break;
        }
        const std::string_view data(buffer.data(), static_cast<std::size_t>(count));
        written += data.size();
        // Checked on each chunk, so an entry that expands past its stored size stops as soon as it
        // does.
        if (written > entry.size) {
            fail("holds more data than its stored size");
        }
        // The CRC runs over the data chunk by chunk as it streams, starting from 0.
        crc = raw_deflate::crc32(crc, data);
        if (!out.write(data.data(), static_cast<std::streamsize>(data.size()))) {
            write_failure();
        }
    }
    // close flushes what is still buffered; a write error that shows only then is caught here.
    out.close();
    if (!out) {
        write_failure();
    }
    // Compared only once the whole file is written, so on a mismatch the written file stays at
    // target and the call throws.
    if (written != entry.size || crc != entry.crc) {
        fail("does not match its stored size and CRC");
    }
    std::error_code error;
    // The file gets the entry's stored time rather than the time of extraction.
    set_modification_time(target, entry.modified, error);
    if (error) {
        throw ArchiveError("Cannot set the time of " + describe(target) + ": " + error.message());
    }
}

void BackupReader::extract(const std::vector<std::pair<std::size_t, fs::path>>& files) const {
    // hardware_concurrency may report 0, which the clamp lifts to 1; the upper bound is
    // max_threads or the file count plus one. With 8 cores, 2 files give 3 threads and no files
    // give 1.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1,
                                                        std::min(max_threads, files.size() + 1));
    std::atomic<bool> failed{false};
    // One slot per thread, written only by that thread, so no lock is needed.
    std::vector<std::exception_ptr> failures(threads);
    // The thread with number first takes files first, first + threads, and so on: with 3 threads,
    // thread 1 takes files 1, 4, 7. Each opens its own zip and a 256 KiB buffer.
    const auto work = [&](std::size_t first) {
        try {
            const Zip zip = open_zip(path_, 0);
            std::vector<char> buffer(std::size_t{1} << 18);
            // failed lets the other threads stop before their next file once one fails; a file
            // already begun is finished.
            for (std::size_t at = first; at < files.size() && !failed.load(); at += threads) {
                // entries_.at throws std::out_of_range for an index past the entries, which is
                // caught and reported like any other failure.
                extract_one(zip.get(), entries_.at(files[at].first), files[at].second, buffer);
            }
        } catch (...) {
            failures[first] = std::current_exception();
            failed.store(true);
        }
    };
    run_in_shares(threads, work);
    // The failure of the lowest-numbered thread is rethrown, not necessarily the first in time;
    // the others are dropped.
    for (const auto& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

// Reads one entry whole into memory, opening the zip anew on each call.
std::string BackupReader::read(const Entry& entry) const {
    const auto fail = [&](const std::string& why) {
        throw ArchiveError("The backup " + describe(path_) + " is damaged: " + entry.path + " " +
                           why);
    };
    const Zip zip = open_zip(path_, 0);
    ZipFile file(zip_fopen_index(zip.get(), entry.index, 0));
    if (!file) {
        fail(std::string("cannot be read: ") + zip_strerror(zip.get()));
    }
    // One byte more than the stored size shows an entry that holds more.
    std::string data(static_cast<std::size_t>(entry.size) + 1, '\0');
    std::size_t filled = 0;
    // zip_fread may return fewer bytes than asked, so the loop goes on until the string is full or
    // the entry ends.
    while (filled < data.size()) {
        const zip_int64_t count = zip_fread(file.get(), data.data() + filled, data.size() - filled);
        if (count < 0) {
            fail(std::string("cannot be read: ") + zip_file_strerror(file.get()));
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    data.resize(filled);
    // An entry stored as 10 bytes that holds 11 fills all 11 and is refused here, as is one that
    // ends short.
    if (filled != entry.size || raw_deflate::crc32(0, data) != entry.crc) {
        fail("does not match its stored size and CRC");
    }
    return data;
}

// Opens without ZIP_CHECKCONS and runs none of read_entries' checks; nullopt means libzip could
// not open the file or count its entries.
std::optional<std::uint64_t> zip_entry_count(const fs::path& archive) {
    int code = 0;
    const Zip zip(zip_open(describe(archive).c_str(), ZIP_RDONLY, &code));
    if (!zip) {
        return std::nullopt;
    }
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    return count < 0 ? std::nullopt : std::optional<std::uint64_t>(count);
}
