/*
 * Finds the first line that starts with the version prefix and passes the first run of digits and
 * dots after that prefix to Version::parse. first_version_line splits the text into lines as views
 * into the text, with no copies.
 */
#include "game/toc_file.h"

#include <cstddef>

namespace toc_file {
namespace {

constexpr std::string_view version_prefix = "## Version:";

std::optional<std::string_view> first_version_line(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find_first_of("\r\n", start);
        const auto line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.starts_with(version_prefix)) {
            return line;
        }
        if (end == std::string_view::npos) {
            break;
        }
        // A CR LF pair counts as one break, and a lone CR or LF as one. So "a\r\nb" gives the
        // lines "a" and "b", with no empty line between them.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Version> version_of(std::string_view text) {
    const auto line = first_version_line(text);
    if (!line) {
        return std::nullopt;
    }
    constexpr std::string_view run_chars = "0123456789.";
    const auto rest = line->substr(version_prefix.size());
    const auto begin = rest.find_first_of(run_chars);
    if (begin == std::string_view::npos) {
        return std::nullopt;
    }
    const auto end = rest.find_first_not_of(run_chars, begin);
    return Version::parse(rest.substr(begin, end == std::string_view::npos ? end : end - begin));
}

}  // namespace toc_file
