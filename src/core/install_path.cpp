/*
 * Path text handling for the installation folder. root_length measures the part of a path that
 * trimming must never remove, and strip_trailing_separators and parent_folder_text cut at
 * separators without going below it. The two filesystem functions turn real paths into UTF-8 text,
 * apply those rules with the running system's separators, and convert the result back. When a
 * std::filesystem call reports an error, they keep the path they already have.
 */
#include "core/install_path.h"

#include <cstddef>
#include <system_error>

#include "platform/platform.h"

namespace install_path {
namespace {

bool is_separator(char c, bool windows) {
    return c == '/' || (windows && c == '\\');
}

// Length of the root part: "/" on POSIX; "C:", "C:\", "\" or "\\server\share\" on Windows.
std::size_t root_length(std::string_view text, bool windows) {
    // Bounds-checked, so probing past the end gives false: for "C:", sep(2) is false and the root
    // is 2.
    const auto sep = [&](std::size_t i) {
        return i < text.size() && is_separator(text[i], windows);
    };
    if (!windows) {
        return sep(0) ? 1 : 0;
    }
    // Drive letter: "C:\x" has root 3, while the drive-relative "C:x" has root 2.
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        return sep(2) ? 3 : 2;
    }
    if (sep(0) && sep(1)) {
        // A UNC share: the server and the share name together form the root.
        std::size_t at = 2;
        // For "\\srv\sh\dir", the first pass stops after the "\" behind "srv" (at 6) and the
        // second after the "\" behind "sh" (at 9). If the text ends before a separator, `at` stops
        // at the end.
        for (int part = 0; part < 2; ++part) {
            while (at < text.size() && !sep(at)) {
                ++at;
            }
            if (at < text.size()) {
                ++at;
            }
        }
        return at;
    }
    return sep(0) ? 1 : 0;
}

}  // namespace

std::string strip_trailing_separators(std::string_view text, bool windows) {
    const auto root = root_length(text, windows);
    while (text.size() > root && is_separator(text.back(), windows)) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string parent_folder_text(std::string_view text, bool windows) {
    const auto stripped = strip_trailing_separators(text, windows);
    const auto root = root_length(stripped, windows);
    auto cut = stripped.size();
    while (cut > root && !is_separator(stripped[cut - 1], windows)) {
        --cut;
    }
    // Nothing above the root is left: "C:\Games" gives "C:\", "/a" gives "/", and "name" gives
    // ".".
    if (cut <= root) {
        return root > 0 ? stripped.substr(0, root) : std::string(".");
    }
    // Stripping again turns "a//b" into "a", not "a/".
    return strip_trailing_separators(std::string_view(stripped).substr(0, cut), windows);
}

std::filesystem::path from_registry_value(std::string_view install_path) {
    const auto folder =
        platform::path_from_utf8(strip_trailing_separators(install_path, native_windows));
    std::error_code error;
    // Made absolute first, so a relative value resolves against the working folder before links
    // are followed.
    auto resolved = std::filesystem::absolute(folder, error);
    if (error) {
        resolved = folder;
    }
    if (auto canonical = std::filesystem::weakly_canonical(resolved, error); !error) {
        resolved = std::move(canonical);
    }
    return platform::path_from_utf8(
        parent_folder_text(platform::path_to_utf8(resolved.make_preferred()), native_windows));
}

std::filesystem::path absolute_folder(const std::filesystem::path& folder) {
    std::error_code error;
    auto absolute = folder.empty() ? std::filesystem::current_path(error)
                                   : std::filesystem::absolute(folder, error);
    if (error) {
        absolute = folder;
    }
    // lexically_normal can leave a trailing separator ("a/." becomes "a/"), so it is stripped
    // after.
    absolute = absolute.lexically_normal().make_preferred();
    return platform::path_from_utf8(
        strip_trailing_separators(platform::path_to_utf8(absolute), native_windows));
}

}  // namespace install_path
