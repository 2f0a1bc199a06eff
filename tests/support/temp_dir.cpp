/*
 * Creates a uniquely named folder with mkdtemp and removes it when destroyed, after giving the
 * owner full rights on every folder below so their contents can go.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a writable
    // std::string.
    std::string pattern = (fs::temp_directory_path() / "quelm-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // Error-code overloads keep the destructor from throwing; iteration stops at the first error.
    std::error_code error;
    // A folder made read-only by a test could not be emptied otherwise.
    for (fs::recursive_directory_iterator it(path_, error), end; !error && it != end;
         it.increment(error)) {
        // Links are skipped so permissions never change on a folder a link points to.
        if (it->is_directory(error) && !it->is_symlink(error)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
    fs::remove_all(path_, error);
}

fs::path TempDir::make_folder(const fs::path& relative) const {
    const auto folder = path_ / relative;
    fs::create_directories(folder);
    return folder;
}

fs::path TempDir::write_file(const fs::path& relative, std::string_view bytes) const {
    const auto file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
    return file;
}
