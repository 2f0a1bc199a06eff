#include "update/replacement.h"

#include "archive/folder_removal.h"
#include "platform/platform.h"

#include <system_error>

namespace fs = std::filesystem;

fs::path leftover_path(const fs::path& executable) {
    fs::path leftover = executable;
    leftover += ".old";
    return leftover;
}

void swap_in(const fs::path& current, const fs::path& aside, const MoveFile& move,
             const std::function<void()>& install) {
    move(current, aside);
    try {
        install();
    } catch (const std::exception& failure) {
        std::string text = failure.what();
        std::error_code error;
        // A link goes as a link: symlink_status of mingw-w64 would report its target.
        if (!platform::is_link(current) && fs::is_directory(fs::status(current, error))) {
            remove_folder(current);
        } else {
            fs::remove(current, error);
        }
        fs::rename(aside, current, error);
        if (error) {
            text += "; the previous program could not be put back from " +
                    platform::path_to_utf8(aside) + ": " + error.message();
        } else {
            text += "; the previous program was put back";
        }
        throw ReplacementError(text);
    }
}
