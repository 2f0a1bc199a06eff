#include "game/tree_walk.h"

#include <set>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Folders are known by their file identity, not by a resolved path: fs::canonical of mingw-w64
// resolves no link, so a link back up would look like a new folder each time round. Only the
// folders on the way down are refused: a loop goes back to one of them, while a folder that two
// links lead to from apart is walked under each.
void walk_folder(const fs::path& folder, std::set<platform::FileIdentity>& ancestors,
                 const std::function<void(const fs::path&)>& visit,
                 const std::function<bool(const fs::path&)>& enter) {
    const auto identity = platform::file_identity(folder);
    if (!identity || !ancestors.insert(*identity).second) {
        return;
    }
    std::error_code error;
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code type_error;
        (it->is_directory(type_error) ? folders : files).push_back(it->path());
    }
    for (const auto& file : files) {
        visit(file);
    }
    for (const auto& sub_folder : folders) {
        if (!enter || enter(sub_folder)) {
            walk_folder(sub_folder, ancestors, visit, enter);
        }
    }
    ancestors.erase(*identity);
}

}  // namespace

void walk_files(const fs::path& root, const std::function<void(const fs::path&)>& visit,
                const std::function<bool(const fs::path&)>& enter) {
    std::set<platform::FileIdentity> ancestors;
    walk_folder(root, ancestors, visit, enter);
}
