#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

// Wildcard patterns on names in one folder, with the platform's usual letter-case rule. "*"
// stands for any run of characters (an empty one too); every other character for itself, which
// is all the program's patterns ("*Mainline.toc", "*.md") need.
enum class NameCase { sensitive, insensitive };

// Case-insensitive on Windows, case-sensitive elsewhere.
NameCase name_case_for(std::string_view os);

// Whether the whole of `name` matches `pattern`. Letter case is folded for ASCII letters only,
// which covers every pattern the program uses.
bool wildcard_match(std::string_view pattern, std::string_view name, NameCase rule);

// The entries directly inside `folder` whose names match `pattern`, in listing order. A
// missing or unlistable folder gives an empty list.
std::vector<std::filesystem::path> matching_entries(const std::filesystem::path& folder,
                                                    std::string_view pattern, NameCase rule);
