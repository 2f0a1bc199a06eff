#include "archive/unzip_check.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_error.h"
#include "archive/case_folding.h"
#include "archive/entry_name.h"
#include "archive/libzip_handles.h"

namespace {

using Components = std::vector<std::string>;

constexpr std::uint64_t max_entries = 50'000;
constexpr std::uint64_t max_expanded_size = std::uint64_t{512} << 20;
// A link's target is a path: PATH_MAX on macOS.
constexpr std::uint64_t max_link_target = 1024;

[[noreturn]] void refuse(std::string_view name, const std::string& why) {
    throw ArchiveError("zip package refused: entry \"" + shown_entry_name(name) + "\" " + why);
}

Zip open_zip(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* zip =
        source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (zip == nullptr) {
        // The archive did not take the source over.
        zip_source_free(source);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ArchiveError("not a zip archive: " + reason);
    }
    zip_error_fini(&error);
    return Zip(zip);
}

// Splits at "/", dropping empty and "." parts; "..", a leading "/" and backslashes refuse it.
Components checked_components(std::string_view name) {
    if (name.empty()) {
        throw ArchiveError("zip package refused: an entry has no name");
    }
    if (name.front() == '/') {
        refuse(name, "has an absolute path");
    }
    // unzip takes a backslash for a separator in archives made on some systems.
    if (name.find('\\') != std::string_view::npos) {
        refuse(name, "holds a backslash");
    }
    if (const auto problem = entry_name_problem(name, "Darwin")) {
        refuse(name, *problem);
    }
    Components parts;
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            refuse(name, "climbs out with \"..\"");
        }
        if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

std::string joined(const Components& parts) {
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : "/") + part;
    }
    return text;
}

// Paths are compared, and links resolved, with letter case and composition folded: the default
// macOS disk does not tell "up" from "UP", nor "é" as one character from "e" and a combining
// accent.
Components folded(const Components& parts) {
    Components result;
    for (const auto& part : parts) {
        result.push_back(fold_name_as_macos(part));
    }
    return result;
}

struct Entry {
    std::string name;
    Components where;  // folded
    bool link = false;
};

// A link entry's data is its target.
std::string link_target(zip_t* zip, zip_uint64_t index, std::string_view name, std::uint64_t size) {
    if (size == 0 || size > max_link_target) {
        refuse(name, "is a symbolic link whose target is empty or too long");
    }
    ZipFile file(zip_fopen_index(zip, index, 0));
    std::string target(static_cast<std::size_t>(size), '\0');
    if (!file || zip_fread(file.get(), target.data(), size) != static_cast<zip_int64_t>(size)) {
        refuse(name, std::string("cannot be read: ") + zip_strerror(zip));
    }
    return target;
}

struct Link {
    Components folder;  // where the link stands, folded
    std::string target;
};
using Links = std::map<std::string, Link>;

// Where each link of the archive leads, following the archive's own links on the way as the
// file system will: a ".." after a link leaves from the link's target. Each link is resolved
// once, so that links naming links cannot multiply the work.
class LinkResolver {
  public:
    explicit LinkResolver(const Links& links) : links_(links) {}

    // Refuses an absolute target, one that climbs above the archive's top, and loops.
    const Components& leads_to(const std::string& path, std::string_view name) {
        if (const auto known = resolved_.find(path); known != resolved_.end()) {
            return known->second;
        }
        if (!in_progress_.insert(path).second) {
            refuse(name, "is a loop of symbolic links");
        }
        const Link& link = links_.at(path);
        if (link.target.front() == '/') {
            refuse(name, "links to an absolute path");
        }
        Components place = link.folder;
        for (std::size_t start = 0; start <= link.target.size();) {
            const std::size_t end = std::min(link.target.find('/', start), link.target.size());
            const std::string part = link.target.substr(start, end - start);
            start = end + 1;
            if (part.empty() || part == ".") {
                continue;
            }
            if (part != "..") {
                place.push_back(fold_name_as_macos(part));
                if (const std::string reached = joined(place); links_.contains(reached)) {
                    place = leads_to(reached, name);
                }
            } else if (place.empty()) {
                refuse(name, "links outside the bundle");
            } else {
                place.pop_back();
            }
        }
        in_progress_.erase(path);
        return resolved_[path] = std::move(place);
    }

  private:
    const Links& links_;
    std::map<std::string, Components> resolved_;
    std::set<std::string> in_progress_;
};

// The spelling of each path that the archive names (an entry's own and the folders above it),
// by its folded form.
using Spellings = std::map<std::string, std::string>;

// One path named twice in different letter case or composition lands in one place on a disk
// that folds both, where the check would take it for two.
void refuse_other_case(Spellings& spellings, const Components& parts, std::string_view name) {
    std::string path;
    for (const auto& part : parts) {
        path += (path.empty() ? "" : "/") + part;
        const auto [known, added] = spellings.emplace(fold_name_as_macos(path), path);
        if (!added && known->second != path) {
            refuse(name,
                   "names \"" + shown_entry_name(known->second) + "\" again in other letter case");
        }
    }
}

}  // namespace

void check_zip_for_unzip(std::string_view bytes, std::string_view bundle) {
    if (bytes.empty()) {
        throw ArchiveError("not a zip archive: it is empty");
    }
    const Zip zip = open_zip(bytes);
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > max_entries) {
        throw ArchiveError("zip package refused: it holds more than " +
                           std::to_string(max_entries) + " entries");
    }
    std::vector<Entry> entries;
    Links links;
    Spellings spellings;
    std::uint64_t total = 0;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        const char* raw = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (raw == nullptr || zip_stat_index(zip.get(), index, ZIP_FL_ENC_RAW, &stat) != 0 ||
            (stat.valid & ZIP_STAT_SIZE) == 0) {
            throw ArchiveError("zip package unreadable at entry " + std::to_string(index) + ": " +
                               zip_strerror(zip.get()));
        }
        if (stat.size > max_expanded_size - total) {
            throw ArchiveError("zip package refused: it expands past " +
                               std::to_string(max_expanded_size >> 20) + " MiB");
        }
        total += stat.size;
        const Components parts = checked_components(raw);
        refuse_other_case(spellings, parts, raw);
        Entry entry{raw, folded(parts), false};
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(zip.get(), index, 0, &system, &attributes);
        const std::uint32_t type = (attributes >> 16) & unix_type_mask;
        if (system == ZIP_OPSYS_UNIX && type != 0 && type != unix_type_file &&
            type != unix_type_folder) {
            if (type != unix_type_link) {
                refuse(entry.name, "is a device node, FIFO or socket");
            }
            if (entry.where.empty()) {
                refuse(entry.name, "replaces the folder with a symbolic link");
            }
            entry.link = true;
            Link link{Components(entry.where.begin(), entry.where.end() - 1),
                      link_target(zip.get(), index, entry.name, stat.size)};
            if (!links.emplace(joined(entry.where), std::move(link)).second) {
                refuse(entry.name, "is given twice");
            }
        }
        entries.push_back(std::move(entry));
    }
    // Links may come after the entries they would redirect, so each entry is looked at once all
    // links are known.
    LinkResolver resolver(links);
    for (const auto& entry : entries) {
        std::string path;
        for (std::size_t depth = 1; depth <= entry.where.size(); ++depth) {
            path += (depth == 1 ? "" : "/") + entry.where[depth - 1];
            const bool own_path = depth == entry.where.size();
            if ((!own_path || !entry.link) && links.contains(path)) {
                refuse(entry.name, own_path ? "is given twice" : "lies behind a symbolic link");
            }
        }
        if (entry.link) {
            const Components& leads_to = resolver.leads_to(joined(entry.where), entry.name);
            if (leads_to.empty() || leads_to.front() != fold_name_as_macos(bundle)) {
                refuse(entry.name, "links outside the bundle");
            }
        }
    }
}
