/*
 * Writes and reads back the macOS LaunchAgent property list. plist() places the executable's
 * XML-escaped path between a fixed prefix, which carries the label, and a fixed suffix, which adds
 * --minimized and RunAtLoad. program_of() accepts only text that starts with that same prefix and
 * ends with that same suffix, and decodes what lies between. Both use before_path() and the one
 * entities table, so the middle of a list that plist() wrote decodes to the UTF-8 path text it was
 * given.
 */
#include "core/launch_agent.h"

#include <array>
#include <utility>

#include "base/utf8.h"
#include "core/system_entries.h"
#include "platform/platform.h"

namespace launch_agent {
namespace {

// These three are the only characters escaped, and program_of decodes exactly these, so encoding
// and decoding stay symmetric.
constexpr std::array<std::pair<char, std::string_view>, 3> entities{
    {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}}};

// A function rather than a constant because it joins `label` into the text.
std::string before_path() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n\t<key>Label</key>\n\t<string>" +
           std::string(label) + "</string>\n\t<key>ProgramArguments</key>\n\t<array>\n\t\t<string>";
}

constexpr std::string_view after_path =
    "</string>\n\t\t<string>--minimized</string>\n\t</array>\n"
    "\t<key>RunAtLoad</key>\n\t<true/>\n</dict>\n</plist>\n";

}  // namespace

std::string plist(const std::filesystem::path& executable) {
    const std::string path = platform::path_to_utf8(executable);
    // The message shows the path with replacement characters, since its raw bytes are not valid
    // UTF-8.
    if (!utf8::is_valid(path)) {
        throw SystemEntryError("The program's path " + utf8::with_replacement(path) +
                               " holds characters macOS cannot start it from: move the program "
                               "to a folder whose name has none.");
    }
    std::string text = before_path();
    for (const char c : path) {
        // Bytes of 0x80 and above pass here through the unsigned cast; they are parts of the
        // multi-byte sequences the UTF-8 check already accepted.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            throw SystemEntryError("The program's path " + path +
                                   " holds a line break or another control character, which "
                                   "macOS cannot start it from: move the program to a folder "
                                   "whose name has none.");
        }
        // The byte stands for itself unless the table names an entity for it.
        std::string_view out(&c, 1);
        for (const auto& [character, entity] : entities) {
            if (c == character) {
                out = entity;
            }
        }
        text += out;
    }
    return text + std::string(after_path);
}

std::optional<std::filesystem::path> program_of(std::string_view content) {
    const std::string before = before_path();
    // The size check stops a prefix and suffix that overlap in short text from passing, which
    // would otherwise make the substr length wrap around.
    if (!content.starts_with(before) || !content.ends_with(after_path) ||
        content.size() < before.size() + after_path.size()) {
        return std::nullopt;
    }
    const auto escaped =
        content.substr(before.size(), content.size() - before.size() - after_path.size());
    std::string path;
    for (std::size_t at = 0; at < escaped.size();) {
        // plist() always escapes "<", so a raw one means other markup, and the text is not one of
        // ours.
        if (escaped[at] == '<') {
            return std::nullopt;
        }
        bool decoded = false;
        for (const auto& [character, entity] : entities) {
            if (escaped.substr(at).starts_with(entity)) {
                path += character;
                at += entity.size();
                decoded = true;
                break;
            }
        }
        if (!decoded) {
            // A "&" that starts none of the three entities, such as "&quot;", cannot come from
            // plist().
            if (escaped[at] == '&') {
                return std::nullopt;
            }
            path += escaped[at++];
        }
    }
    return platform::path_from_utf8(path);
}

}  // namespace launch_agent
