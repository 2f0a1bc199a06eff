#pragma once

#include <filesystem>
#include <functional>

// Calls `visit` with the path of every entry below `root` that is not a folder, top down and
// depth first: a folder's own entries first, in the order its listing gives them, then the tree
// of each of its sub-folders in the same order. Symbolic links to folders are followed like
// folders, but never into a folder that is already being walked above it, so a link back up
// ends there; a folder reached again elsewhere (two links to it) is walked again under that
// path. The paths passed on are the walked ones (`root` joined with the names below it, links
// not resolved). A folder that cannot be listed, `root` included, is passed over without a word.
// A folder below `root` for which `enter` (when given) says false is passed over too.
void walk_files(const std::filesystem::path& root,
                const std::function<void(const std::filesystem::path&)>& visit,
                const std::function<bool(const std::filesystem::path&)>& enter = {});
