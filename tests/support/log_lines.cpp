/*
 * Strips a leading time stamp and any CR from each line of a log file.
 */
#include "support/log_lines.h"

#include <fstream>
#include <regex>

std::vector<std::string> log_lines(const std::filesystem::path& log_file) {
    static const std::regex stamp(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3}\] )");
    // Binary mode keeps a "\r" on every platform so the step below removes it; a missing file
    // gives no lines, as the loop never runs.
    std::ifstream in(log_file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::smatch match;
        if (std::regex_search(line, match, stamp)) {
            line.erase(0, static_cast<std::size_t>(match.length()));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}
