#pragma once

#include <filesystem>
#include <map>
#include <string>

// Everything below `folder`, without following symbolic links: relative path (UTF-8, "/"
// between components) to "<folder>" for a folder, "-> <target>" for a symbolic link, the
// content of a regular file, and "<special>" for anything else (a FIFO, a socket). Tests compare
// whole trees with it, so that a stray or missing entry shows up in the difference.
std::map<std::string, std::string> folder_tree(const std::filesystem::path& folder);

// The content of a file; throws std::runtime_error when it cannot be read.
std::string file_content(const std::filesystem::path& file);

// Writes `content` to `file`, creating the folders above it.
void write_file(const std::filesystem::path& file, const std::string& content);
