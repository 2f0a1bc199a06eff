/*
 * Extracts a tar archive held in memory into a folder with libarchive, in two passes over the same
 * bytes. check_headers reads every header with a reader of its own and refuses the whole archive
 * on an unsafe name, link, file type or limit. Only then does tar_extract create the folder, open
 * a second reader and a disk writer, and copy each entry to root plus its joined components. Both
 * passes split names with entry_components, so each entry accepted in the first maps to the same
 * place in the second. Reader and Writer free their libarchive handles through their deleters on
 * every exit, throws included.
 */
#include "archive/tar_extract.h"

#include "archive/archive_error.h"
#include "archive/entry_name.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Components = std::vector<std::string>;

struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadCloser>;
using Writer = std::unique_ptr<archive, WriteCloser>;

// libarchive may have no message for a failure, so a fixed text stands in for a null string.
std::string error_text(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown failure";
}

// Marked noreturn, so callers need no return or break after a refusal, as in the switch of
// check_headers.
[[noreturn]] void refuse(const std::string& name, const std::string& why) {
    throw ArchiveError("tar archive refused: entry \"" + name + "\" " + why);
}

Reader open_reader(std::string_view bytes) {
    Reader reader(archive_read_new());
    if (!reader) {
        throw ArchiveError("tar archive: out of memory");
    }
    // Filters are registered before opening, so gzip, bzip2 or xz compression is recognised from
    // the content and not from a name.
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_bzip2(reader.get());
    archive_read_support_filter_xz(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        throw ArchiveError("not a tar archive: " + error_text(reader.get()));
    }
    return reader;
}

// The next header, or nullptr at the end.
archive_entry* next_entry(archive* reader) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) {
        return nullptr;
    }
    // ARCHIVE_WARN still gives a usable header, so only worse statuses stop the read.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        throw ArchiveError("tar archive unreadable: " + error_text(reader));
    }
    return entry;
}

// Splits a name on "/", dropping empty and "." parts. A ".." part is refused rather than
// resolved: a package never needs one.
Components split_relative(const std::string& name, const std::string& entry_name) {
    Components parts;
    std::size_t start = 0;
    // The `<=` also takes the part after the last slash. For "a/./b": the first step gives "a",
    // the second "." (dropped), and the third, with no slash left, gives "b"; start becomes 6,
    // past the size 5, and the loop ends. Empty parts from "//" or a trailing "/" are dropped the
    // same way.
    while (start <= name.size()) {
        const auto slash = name.find('/', start);
        const auto end = slash == std::string::npos ? name.size() : slash;
        std::string part = name.substr(start, end - start);
        if (part == "..") {
            refuse(entry_name, "climbs out with \"..\"");
        }
        if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return parts;
}

std::string join(const Components& parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) {
            text += '/';
        }
        text += part;
    }
    return text;
}

// The entry's place inside the folder, or an empty list for the folder itself.
Components entry_components(archive_entry* entry) {
    const char* raw = archive_entry_pathname(entry);
    // A null or empty pathname is refused here, which also keeps front() below from reading an
    // empty string.
    if (!raw || !*raw) {
        throw ArchiveError("tar archive refused: an entry has no name");
    }
    const std::string name = raw;
    if (name.front() == '/') {
        refuse(name, "has an absolute path");
    }
    // Meaningless in a Unix package, and a path separator to a Windows reader.
    if (name.find('\\') != std::string::npos) {
        refuse(name, "holds a backslash");
    }
    return split_relative(name, name);
}

// A symbolic link's target must resolve, from the link's own folder, to a place inside.
void check_link_target(archive_entry* entry, const Components& where) {
    const char* raw = archive_entry_symlink(entry);
    const std::string name = archive_entry_pathname(entry);
    if (!raw || !*raw) {
        refuse(name, "is a symbolic link without a target");
    }
    const std::string target = raw;
    if (target.front() == '/') {
        refuse(name, "links to an absolute path");
    }
    // Resolution starts in the folder holding the link, which is `where` without its last
    // component; `where` is never empty here, because check_headers refuses such a link first. For
    // link "a/b/l" with target "../../x": [a,b] becomes [a], then [], then [x]; a third ".." would
    // find the list empty and refuse.
    Components resolved(where.begin(), where.end() - 1);
    std::size_t start = 0;
    while (start <= target.size()) {
        const auto slash = target.find('/', start);
        const auto end = slash == std::string::npos ? target.size() : slash;
        const std::string part = target.substr(start, end - start);
        if (part == "..") {
            if (resolved.empty()) {
                refuse(name, "links outside the folder");
            }
            resolved.pop_back();
        } else if (!part.empty() && part != ".") {
            resolved.push_back(part);
        }
        start = end + 1;
    }
}

// Reads every header once and refuses the archive before anything is written.
void check_headers(std::string_view bytes, const TarLimits& limits) {
    Reader reader = open_reader(bytes);
    // Holds the joined paths of the link entries met so far, compared against the folders above
    // each later entry.
    std::set<std::string> links;
    std::size_t entries = 0;
    std::uint64_t total = 0;
    while (archive_entry* entry = next_entry(reader.get())) {
        // A missing pathname becomes an empty string here; entry_components refuses it further
        // down.
        const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        // Pre-increment: exactly max_entries entries pass, and one more is refused.
        if (++entries > limits.max_entries) {
            throw ArchiveError("tar archive refused: more than " +
                               std::to_string(limits.max_entries) + " entries");
        }
        if (const auto problem = entry_name_problem(name, "Linux")) {
            refuse(shown_entry_name(name), *problem);
        }
        const Components where = entry_components(entry);
        // Only the folders above the entry are checked: for "a/b/c" they are "a" and "a/b", not
        // the path "a/b/c" itself.
        for (std::size_t depth = 1; depth < where.size(); ++depth) {
            const Components above(where.begin(), where.begin() + depth);
            if (links.contains(join(above))) {
                refuse(name, "lies behind a symbolic link");
            }
        }
        if (archive_entry_hardlink(entry)) {
            refuse(name, "is a hard link");
        }
        switch (archive_entry_filetype(entry)) {
            case AE_IFREG:
                // Zero or negative declared sizes add nothing. The sum is compared after each
                // file, so the refusal names the total as soon as it passes the limit.
                if (archive_entry_size(entry) > 0) {
                    total += static_cast<std::uint64_t>(archive_entry_size(entry));
                }
                if (total > limits.max_total_bytes) {
                    throw ArchiveError("tar archive refused: it expands past " +
                                       std::to_string(limits.max_total_bytes) + " bytes");
                }
                break;
            case AE_IFDIR:
                break;
            case AE_IFLNK:
                // An empty component list means the entry names the extraction folder itself, for
                // example "./".
                if (where.empty()) {
                    refuse(name, "replaces the folder with a symbolic link");
                }
                check_link_target(entry, where);
                // Recorded only after its target passed, so that any later entry below this link
                // is refused.
                links.insert(join(where));
                break;
            default:
                refuse(name, "is a device node, FIFO or socket");
        }
        // Only a directory may stand for the folder itself; a regular file named "./" is refused
        // here.
        if (where.empty() && archive_entry_filetype(entry) != AE_IFDIR) {
            refuse(name, "has no file name");
        }
    }
}

void copy_data(archive* reader, archive* writer, const std::string& name) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            return;
        }
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            throw ArchiveError("tar archive unreadable at \"" + name + "\": " + error_text(reader));
        }
        // Comparing with `< ARCHIVE_WARN` lets warnings pass; only failed or fatal statuses throw.
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
            throw ArchiveError("cannot write \"" + name + "\": " + error_text(writer));
        }
    }
}

}  // namespace

void tar_extract(std::string_view bytes, const fs::path& folder, const TarLimits& limits) {
    // An empty input is refused before libarchive sees it.
    if (bytes.empty()) {
        throw ArchiveError("not a tar archive: it is empty");
    }
    // The header pass runs to its end before the folder is created, so a refused archive leaves
    // nothing on disk.
    check_headers(bytes, limits);

    std::error_code error;
    fs::create_directories(folder, error);
    // The secure-symlink check walks the whole path, so the prefix must hold no link itself.
    const fs::path root = fs::canonical(folder, error);
    if (error) {
        throw ArchiveError("cannot create \"" + folder.string() + "\": " + error.message());
    }

    Writer writer(archive_write_disk_new());
    // Absolute names are refused by check_headers: SECURE_NOABSOLUTEPATHS would refuse our own
    // absolute prefix too.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_UNLINK |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    Reader reader = open_reader(bytes);
    while (archive_entry* entry = next_entry(reader.get())) {
        const std::string name = archive_entry_pathname(entry);
        // check_headers has already accepted this name, so the same splitting gives the same
        // components here.
        const Components where = entry_components(entry);
        if (where.empty()) {
            // The folder's own entry is skipped: create_directories made the folder.
            continue;
        }
        // The pathname is rewritten to root plus the cleaned components, so "./a//b" is written at
        // root/a/b.
        archive_entry_set_pathname(entry, (root / join(where)).c_str());
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            throw ArchiveError("cannot write \"" + name + "\": " + error_text(writer.get()));
        }
        // Entries without data, such as folders, links and empty files, skip the copy, but their
        // header and finish are still written.
        if (archive_entry_size(entry) > 0) {
            copy_data(reader.get(), writer.get(), name);
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            throw ArchiveError("cannot write \"" + name + "\": " + error_text(writer.get()));
        }
    }
    // archive_write_close completes the work the disk writer left for the end, so a failure there
    // is reported as well.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
        throw ArchiveError("cannot finish writing into \"" + root.string() +
                           "\": " + error_text(writer.get()));
    }
}
