/*
 * Turns a folder into a sorted map from relative path to a short text, so tests can compare whole
 * trees, and reads or writes file bytes in binary mode so line ends stay as they are. An
 * unreadable regular file makes folder_tree throw through file_content.
 */
#include "support/folder_tree.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

std::map<std::string, std::string> folder_tree(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto relative = entry.path().lexically_relative(folder).generic_u8string();
        const std::string key(relative.begin(), relative.end());
        // Checked first: is_directory follows the link, so a link to a folder would otherwise show
        // as "<folder>".
        if (entry.is_symlink()) {
            tree[key] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            tree[key] = "<folder>";
        } else if (!entry.is_regular_file()) {
            // A FIFO would block the read.
            tree[key] = "<special>";
        } else {
            tree[key] = file_content(entry.path());
        }
    }
    return tree;
}

std::string file_content(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}
