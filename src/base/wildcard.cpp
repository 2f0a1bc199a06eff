/*
 * Matches names against "*" patterns and lists the folder entries that match. wildcard_match scans
 * once and backtracks only to the latest star. matching_entries converts each entry name to UTF-8
 * and matches it under the case rule that name_case_for chose from the OS name.
 */
#include "base/wildcard.h"

#include <cstddef>
#include <system_error>

#include "platform/platform.h"

namespace {

char fold(char c, NameCase rule) {
    if (rule == NameCase::insensitive && c >= 'A' && c <= 'Z') {
        return static_cast<char>(c - 'A' + 'a');
    }
    return c;
}

}  // namespace

NameCase name_case_for(std::string_view os) {
    // Only the exact string "Windows" folds case.
    return os == "Windows" ? NameCase::insensitive : NameCase::sensitive;
}

bool wildcard_match(std::string_view pattern, std::string_view name, NameCase rule) {
    // Greedy match with one backtrack point: the last "*" seen and where it stopped in `name`.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && fold(pattern[p], rule) == fold(name[n], rule)) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::vector<std::filesystem::path> matching_entries(const std::filesystem::path& folder,
                                                    std::string_view pattern, NameCase rule) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    // The error_code overloads never throw. A listing error ends the loop and keeps the entries
    // found before it.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto name = platform::path_to_utf8(it->path().filename());
        if (wildcard_match(pattern, name, rule)) {
            found.push_back(it->path());
        }
    }
    return found;
}
