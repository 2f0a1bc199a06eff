#include "game/tree_walk.h"

#include <set>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

void walk_folder(const fs::path& folder, std::set<fs::path>& entered,
                 const std::function<void(const fs::path&)>& visit) {
    std::error_code error;
    const auto real = fs::canonical(folder, error);
    if (error || !entered.insert(real).second) {
        return;
    }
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
        walk_folder(sub_folder, entered, visit);
    }
}

}  // namespace

void walk_files(const fs::path& root, const std::function<void(const fs::path&)>& visit) {
    std::set<fs::path> entered;
    walk_folder(root, entered, visit);
}
