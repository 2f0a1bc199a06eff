#include "archive/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/archive_error.h"
#include "archive/entry_name.h"
#include "archive/thread_shares.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// A package is held in memory and written to disk whole: these bound what a hostile or broken
// package can cost before anything is written.
constexpr std::uint64_t max_entry_count = 50'000;
constexpr std::uint64_t max_expanded_size = std::uint64_t{512} << 20;
// A package that expands to no more than this keeps its files' content after the first
// extraction, so that installing it into the next flavors writes the same bytes without
// inflating them again (inflating is a third of an install's time).
constexpr std::uint64_t max_kept_expansion = std::uint64_t{32} << 20;
// Writing files is mostly the file system's work, which goes faster on two threads than on one
// and little faster beyond.
constexpr std::size_t max_extraction_threads = 4;

struct Entry {
    std::string name;  // UTF-8, decoded by the zip rule (UTF-8 flag, else CP437)
    std::uint64_t size = 0;
};

std::string describe(const fs::path& path) {
    return platform::path_to_utf8(path);
}

// A read-only libzip handle over bytes that the caller keeps alive for the handle's lifetime.
class ZipHandle {
  public:
    ZipHandle(const std::string& bytes, int flags) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        if (source != nullptr) {
            zip_ = zip_open_from_source(source, flags, &error);
            if (zip_ == nullptr) {
                // On failure the archive did not take the source over.
                zip_source_free(source);
            }
        }
        if (zip_ == nullptr) {
            std::string reason = zip_error_strerror(&error);
            zip_error_fini(&error);
            throw ArchiveError("Not a valid zip archive: " + reason);
        }
        zip_error_fini(&error);
    }
    ~ZipHandle() { zip_discard(zip_); }
    ZipHandle(const ZipHandle&) = delete;
    ZipHandle& operator=(const ZipHandle&) = delete;

    zip_t* get() const { return zip_; }

  private:
    zip_t* zip_ = nullptr;
};

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

Entry read_entry(zip_t* zip, zip_uint64_t index) {
    const char* name = zip_get_name(zip, index, ZIP_FL_ENC_STRICT);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (name == nullptr || zip_stat_index(zip, index, ZIP_FL_ENC_STRICT, &stat) != 0) {
        throw ArchiveError("Cannot read entry " + std::to_string(index) +
                           " of the zip archive: " + zip_strerror(zip));
    }
    if ((stat.valid & ZIP_STAT_SIZE) == 0 || (stat.valid & ZIP_STAT_COMP_METHOD) == 0) {
        throw ArchiveError(std::string("The zip archive does not give the size of ") + name);
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
        throw ArchiveError(std::string("The zip archive entry ") + name + " is encrypted");
    }
    if (zip_compression_method_supported(stat.comp_method, 0) == 0) {
        throw ArchiveError(std::string("The zip archive entry ") + name +
                           " uses an unsupported compression method (" +
                           std::to_string(stat.comp_method) + ")");
    }
    return {name, stat.size};
}

// A file entry replaces whatever non-folder stands at its path; a symbolic link there is
// replaced too, not written through.
void clear_file_path(const fs::path& target) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(target, error))) {
        return;
    }
    if (fs::is_directory(fs::status(target, error))) {
        throw ArchiveError("Cannot write " + describe(target) + ": a folder of that name exists");
    }
    fs::remove(target, error);
    if (error) {
        throw ArchiveError("Cannot replace " + describe(target) + ": " + error.message());
    }
}

std::unique_ptr<zip_file_t, ZipFileCloser> open_entry(zip_t* zip, zip_uint64_t index,
                                                      const Entry& entry) {
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip, index, 0));
    if (!file) {
        throw ArchiveError("Cannot read " + entry.name +
                           " from the zip archive: " + zip_strerror(zip));
    }
    return file;
}

// Calls `sink` with the entry's data, piece by piece.
template <typename Sink>
void read_entry_data(zip_file_t* file, const Entry& entry, std::vector<char>& buffer, Sink sink) {
    std::uint64_t read = 0;
    for (;;) {
        const zip_int64_t count = zip_fread(file, buffer.data(), buffer.size());
        if (count < 0) {
            throw ArchiveError("Cannot read " + entry.name +
                               " from the zip archive: " + zip_file_strerror(file));
        }
        if (count == 0) {
            return;
        }
        read += static_cast<std::uint64_t>(count);
        // The sizes read from the central directory were checked against the limit on
        // opening; data that runs past its declared size is refused here.
        if (read > entry.size) {
            throw ArchiveError("The zip archive entry " + entry.name +
                               " holds more data than its declared size");
        }
        sink(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    }
}

// Every entry is written as a regular file with default permissions, whatever its stored
// attributes say (a symbolic link entry becomes a file holding the link's target text).
class FileWriter {
  public:
    explicit FileWriter(const fs::path& target) : target_(target) {
        out_.open(target, std::ios::binary | std::ios::trunc);
        if (!out_) {
            fail();
        }
    }
    void write(std::string_view data) {
        if (!out_.write(data.data(), static_cast<std::streamsize>(data.size()))) {
            fail();
        }
    }
    void close() {
        out_.close();
        if (!out_) {
            fail();
        }
    }

  private:
    [[noreturn]] void fail() const {
        throw ArchiveError("Cannot write " + describe(target_) + ": " + std::strerror(errno));
    }

    const fs::path& target_;
    std::ofstream out_;
};

std::string entry_content(zip_t* zip, zip_uint64_t index, const Entry& entry,
                          std::vector<char>& buffer) {
    const auto file = open_entry(zip, index, entry);
    std::string content;
    content.reserve(static_cast<std::size_t>(entry.size));
    read_entry_data(file.get(), entry, buffer, [&](std::string_view data) { content += data; });
    return content;
}

// The folders and files of one extraction. A folder that the extraction made held nothing when
// it was made, so on Linux a file written into it needs no look at what stands at its name unless
// the extraction put something there itself; elsewhere (names that fold case) and in folders
// that were there before, what stands there is looked at first. Each folder is made or checked
// once per extraction, not once per file.
class ExtractionPlaces {
  public:
    ExtractionPlaces(const fs::path& root, bool trust_made_folders)
        : trust_made_folders_(trust_made_folders) {
        std::error_code error;
        const bool made = fs::create_directories(root, error);
        if (error) {
            throw ArchiveError("Cannot create folder " + describe(root) + ": " + error.message());
        }
        folders_[root.native()] = made;
        if (root.filename().empty()) {
            // "x/new/" is reached from below as "x/new".
            folders_[root.parent_path().native()] = made;
            root_key_twice_ = true;
        }
    }

    void make_folder(const fs::path& folder) { ensure(folder); }

    // Whether nothing stands at any file target of `targets` (folder entries flagged in
    // `is_folder`) and none of them collides with another: the root was made here and names do
    // not fold case, the file names are distinct, and none is a folder entry's name or a folder
    // above another target.
    bool all_free(const std::vector<std::pair<std::size_t, fs::path>>& targets,
                  const std::vector<bool>& is_folder) const {
        if (!trust_made_folders_ || folders_.size() != 1 + (root_key_twice_ ? 1 : 0) ||
            !folders_.begin()->second) {
            return false;
        }
        std::unordered_set<fs::path::string_type> files;
        std::unordered_set<fs::path::string_type> folders;
        for (std::size_t at = 0; at < targets.size(); ++at) {
            const auto& target = targets[at].second;
            if (is_folder[at]) {
                folders.insert(target.native());
            } else if (!files.insert(target.native()).second) {
                return false;
            }
            for (auto above = target.parent_path(); folders.insert(above.native()).second;
                 above = above.parent_path()) {
                if (above == above.parent_path()) {
                    break;
                }
            }
        }
        return std::none_of(files.begin(), files.end(),
                            [&](const auto& name) { return folders.count(name) != 0; });
    }

    // The folder above `target` exists and nothing but a file stands at its name.
    void prepare_file(const fs::path& target) {
        const bool parent_made_here = ensure(target.parent_path());
        const auto& name = target.native();
        if (!trust_made_folders_ || !parent_made_here || files_.count(name) != 0 ||
            folders_.count(name) != 0) {
            clear_file_path(target);
        }
        files_.insert(name);
    }

  private:
    // Whether this extraction made `folder`; the folders below the root are reached from it.
    bool ensure(const fs::path& folder) {
        if (const auto known = folders_.find(folder.native()); known != folders_.end()) {
            return known->second;
        }
        const auto parent = folder.parent_path();
        const bool parent_made_here = parent != folder && !parent.empty() && ensure(parent);
        std::error_code error;
        bool made = false;
        if (trust_made_folders_ && parent_made_here && files_.count(folder.native()) == 0) {
            made = fs::create_directory(folder, error);
        } else {
            made = fs::create_directories(folder, error);
        }
        if (error) {
            throw ArchiveError("Cannot create folder " + describe(folder) + ": " + error.message());
        }
        folders_[folder.native()] = made;
        return made;
    }

    bool trust_made_folders_;
    bool root_key_twice_ = false;
    std::unordered_map<fs::path::string_type, bool> folders_;
    std::unordered_set<fs::path::string_type> files_;
};

}  // namespace

struct ZipArchive::Impl {
    // Owned here so that every libzip handle opened over it is outlived by it.
    std::string bytes;
    std::vector<Entry> entries;
    std::uint64_t expanded_size = 0;
    // The content of each file entry once read, when the package expands to no more than
    // max_kept_expansion.
    mutable std::mutex kept_mutex;
    mutable std::vector<std::optional<std::string>> kept;
};

ZipArchive::~ZipArchive() = default;

std::shared_ptr<const ZipArchive> ZipArchive::open(std::string bytes) {
    // libzip opens an empty buffer as a valid archive with no entries.
    if (bytes.empty()) {
        throw ArchiveError("Not a valid zip archive: the data is empty");
    }
    std::shared_ptr<ZipArchive> archive(new ZipArchive());
    archive->impl_ = std::make_unique<Impl>();
    archive->impl_->bytes = std::move(bytes);

    const ZipHandle zip(archive->impl_->bytes, ZIP_RDONLY | ZIP_CHECKCONS);
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0) {
        throw ArchiveError(std::string("Cannot read the zip archive: ") + zip_strerror(zip.get()));
    }
    if (static_cast<std::uint64_t>(count) > max_entry_count) {
        throw ArchiveError("The zip archive holds " + std::to_string(count) +
                           " entries, more than the " + std::to_string(max_entry_count) +
                           " allowed");
    }
    std::uint64_t total = 0;
    archive->impl_->entries.reserve(static_cast<std::size_t>(count));
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        Entry entry = read_entry(zip.get(), index);
        if (const auto problem = entry_name_problem(entry.name, platform::os_name())) {
            throw ArchiveError("The zip archive entry " + shown_entry_name(entry.name) + " " +
                               *problem);
        }
        if (entry.size > max_expanded_size - total) {
            throw ArchiveError("The zip archive expands to more than " +
                               std::to_string(max_expanded_size >> 20) + " MiB");
        }
        total += entry.size;
        archive->impl_->entries.push_back(std::move(entry));
    }
    archive->impl_->expanded_size = total;
    return archive;
}

std::size_t ZipArchive::entry_count() const {
    return impl_->entries.size();
}

std::vector<std::string> ZipArchive::entry_names() const {
    std::vector<std::string> names;
    names.reserve(impl_->entries.size());
    for (const auto& entry : impl_->entries) {
        names.push_back(entry.name);
    }
    return names;
}

// Writes the file entries `files` (indexes into `entries`, each with its own target) on several
// threads. Only for targets known to be free: distinct names in folders this extraction made, so
// that the order of writing does not matter.
void ZipArchive::write_files_in_parallel(const std::vector<std::pair<std::size_t, fs::path>>& files,
                                         bool keep) const {
    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, max_extraction_threads);
    std::atomic<bool> failed{false};
    std::vector<std::exception_ptr> failures(threads);
    std::vector<std::size_t> failed_at(threads, files.size());
    const auto work = [&](std::size_t first) {
        std::optional<ZipHandle> zip;
        std::vector<char> buffer(std::size_t{1} << 16);
        for (std::size_t at = first; at < files.size() && !failed.load(); at += threads) {
            const auto& [index, target] = files[at];
            const Entry& entry = impl_->entries[index];
            try {
                if (!zip && !(keep && impl_->kept[index])) {
                    zip.emplace(impl_->bytes, ZIP_RDONLY);
                }
                FileWriter out(target);
                if (keep) {
                    auto& content = impl_->kept[index];
                    if (!content) {
                        content = entry_content(zip->get(), index, entry, buffer);
                    }
                    out.write(*content);
                } else {
                    const auto file = open_entry(zip->get(), index, entry);
                    read_entry_data(file.get(), entry, buffer,
                                    [&](std::string_view data) { out.write(data); });
                }
                out.close();
            } catch (...) {
                failures[first] = std::current_exception();
                failed_at[first] = at;
                failed.store(true);
                return;
            }
        }
    };
    run_in_shares(threads, work);
    // The failure of the earliest entry, as a sequential extraction would have met it first.
    const auto earliest = std::min_element(failed_at.begin(), failed_at.end());
    if (failures[static_cast<std::size_t>(earliest - failed_at.begin())]) {
        std::rethrow_exception(failures[static_cast<std::size_t>(earliest - failed_at.begin())]);
    }
}

void ZipArchive::extract_to(const fs::path& folder, const std::string& os) const {
    // A handle of its own per extraction: extractions never share libzip state. Opened only when
    // an entry has to be read (opening decodes every entry's header).
    std::optional<ZipHandle> zip;
    const auto handle = [&] {
        if (!zip) {
            zip.emplace(impl_->bytes, ZIP_RDONLY);
        }
        return zip->get();
    };
    std::vector<std::pair<std::size_t, fs::path>> files;
    std::vector<bool> is_folder;
    for (std::size_t index = 0; index < impl_->entries.size(); ++index) {
        const Entry& entry = impl_->entries[index];
        const auto components = entry_path_components(entry.name, os);
        if (components.empty()) {
            continue;
        }
        fs::path target = folder;
        for (const auto& component : components) {
            target /= platform::path_from_utf8(component);
        }
        // Refused before anything is written: the system would refuse it midway.
        if (target.native().size() > max_path_length(os)) {
            throw ArchiveError("The zip archive entry " + shown_entry_name(entry.name) +
                               " cannot be written in " + describe(folder) +
                               ": its path would be longer than the " +
                               std::to_string(max_path_length(os)) + " the system allows");
        }
        files.emplace_back(index, std::move(target));
        is_folder.push_back(is_folder_entry_name(entry.name, os));
    }

    ExtractionPlaces places(folder, os == "Linux");
    std::vector<char> buffer(std::size_t{1} << 16);
    const std::lock_guard lock(impl_->kept_mutex);
    const bool keep = impl_->expanded_size <= max_kept_expansion;
    if (keep) {
        impl_->kept.resize(impl_->entries.size());
    }

    if (places.all_free(files, is_folder)) {
        std::vector<std::pair<std::size_t, fs::path>> only_files;
        for (std::size_t at = 0; at < files.size(); ++at) {
            if (is_folder[at]) {
                places.make_folder(files[at].second);
            } else {
                places.prepare_file(files[at].second);
                only_files.push_back(std::move(files[at]));
            }
        }
        write_files_in_parallel(only_files, keep);
        return;
    }

    for (std::size_t at = 0; at < files.size(); ++at) {
        const auto& [index, target] = files[at];
        const Entry& entry = impl_->entries[index];
        if (is_folder[at]) {
            places.make_folder(target);
            continue;
        }
        if (!keep) {
            const auto file = open_entry(handle(), index, entry);
            places.prepare_file(target);
            FileWriter out(target);
            read_entry_data(file.get(), entry, buffer,
                            [&](std::string_view data) { out.write(data); });
            out.close();
            continue;
        }
        auto& content = impl_->kept[index];
        if (!content) {
            content = entry_content(handle(), index, entry, buffer);
        }
        places.prepare_file(target);
        FileWriter out(target);
        out.write(*content);
        out.close();
    }
}
