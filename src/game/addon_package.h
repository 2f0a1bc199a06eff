#pragma once

#include <optional>
#include <string>
#include <vector>

class ZipArchive;

// Whether a package can stand in for the addon `addon` it is installed as: every folder the
// catalogue lists for it (its plain names) is in the package, and the addon's own folder (the one
// named as the addon) holds exactly one TOC file directly inside it, found as the detection of
// an installed addon finds it. Another listed folder may be no addon of its own (media, a library
// the addon loads) and hold no TOC file; one that holds TOC files holds exactly one. Installing a
// package that lacks one would remove that folder and put nothing readable in its place. Returns
// what is missing ("the folder \"Tavro_Options\"", "a TOC file (*Mainline.toc) in the folder
// \"Tavro\""); nothing when the package holds it all. `os` gives the rules for names: folder names
// fold letter case on Windows and macOS, as their disks do.
std::optional<std::string> missing_from_package(const ZipArchive& package, const std::string& addon,
                                                const std::vector<std::string>& directories,
                                                const std::string& os);
