/*
 * Checks missing_from_package against a table of zip packages built in memory. Each package is
 * opened as a ZipArchive, and the answer is compared with the expected one: nothing for an
 * accepted package, otherwise a description of what it lacks. The addon is "Tavro". Its list of
 * folders also holds an empty name and names that climb out, and the accepted rows show that these
 * are never reported. The system named decides letter case: case counts on Linux but not on
 * Windows or macOS.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive/zip_archive.h"
#include "game/addon_package.h"
#include "support/zip_builder.h"

namespace {

// One table row: what labels a failure, os picks the case rule, and missing is the text expected
// back, with nullopt meaning the package is accepted.
struct PackageCase {
    const char* what;
    ZipBuilder package;
    std::string os;
    std::optional<std::string> missing;
};

const std::vector<std::string> listed = {"Tavro", "Tavro_Options", "", "..", "../Outside"};

// The smallest accepted package: each real listed folder holds one TOC file whose name ends in
// Mainline.toc, and Tavro also holds a Lua file.
ZipBuilder complete() {
    return ZipBuilder()
        .file("Tavro/Tavro_Mainline.toc", "## Version: 2.0")
        .file("Tavro/core.lua", "x")
        .file("Tavro_Options/Tavro_Options_Mainline.toc", "## Version: 2.0");
}

}  // namespace

TEST(AddonPackage, MustHoldEveryListedFolderAndTheAddonsTocFile) {
    const std::string no_toc_in_tavro = "a TOC file (*Mainline.toc) in the folder \"Tavro\"";
    // Only the addon's own folder must hold a TOC. Other listed folders need only exist, but two
    // TOC files in one of them are refused. A TOC deeper down is ignored, and one of another
    // pattern does not count. A folder, or a path below the TOC's name, is not a TOC file. On
    // Windows a backslash also separates path parts. Leading "/", "..", "." and doubled slashes
    // are dropped before names are matched.
    const std::vector<PackageCase> cases = {
        {"every folder with its TOC, and more", complete().file("Other/x.lua", "x"), "Linux",
         std::nullopt},
        {"folders of other names only", ZipBuilder().file("Other/Other_Mainline.toc", "x"), "Linux",
         "the folder \"Tavro\""},
        {"one listed folder missing",
         ZipBuilder().file("Tavro/Tavro_Mainline.toc", "## Version: 2.0"), "Linux",
         "the folder \"Tavro_Options\""},
        {"empty folders", ZipBuilder().folder("Tavro").folder("Tavro_Options"), "Linux",
         no_toc_in_tavro},
        {"a listed folder of media, without a TOC",
         ZipBuilder()
             .file("Tavro/Tavro_Mainline.toc", "## Version: 2.0")
             .file("Tavro_Options/media/logo.tga", "x"),
         "Linux", std::nullopt},
        {"an empty listed folder beside the addon's",
         ZipBuilder().file("Tavro/Tavro_Mainline.toc", "x").folder("Tavro_Options"), "Linux",
         std::nullopt},
        {"the addon's folder without its TOC, the other with one",
         ZipBuilder()
             .file("Tavro/core.lua", "x")
             .file("Tavro_Options/Tavro_Options_Mainline.toc", "x"),
         "Linux", no_toc_in_tavro},
        {"the addon's folder in another case on Windows, without its TOC",
         ZipBuilder().file("TAVRO/core.lua", "x").file("Tavro_Options/x.lua", "x"), "Windows",
         no_toc_in_tavro},
        {"two TOC files in a listed folder that is no addon of its own",
         complete().file("Tavro_Options/Second_Mainline.toc", "x"), "Linux",
         "a TOC file (*Mainline.toc) in the folder \"Tavro_Options\""},
        {"a TOC of another pattern",
         ZipBuilder().file("Tavro/Tavro.toc", "x").file("Tavro_Options/O_Mainline.toc", "x"),
         "Linux", no_toc_in_tavro},
        {"a TOC one folder too deep",
         complete()
             .file("Tavro_Options/Sub/Deep_Mainline.toc", "x")
             .file("Tavro/Sub/A_Mainline.toc", "x"),
         "Linux", std::nullopt},
        {"two TOC files, which detection cannot choose between",
         complete().file("Tavro/Second_Mainline.toc", "x"), "Linux", no_toc_in_tavro},
        {"a folder where the TOC file should be",
         ZipBuilder()
             .folder("Tavro/Tavro_Mainline.toc")
             .file("Tavro_Options/Tavro_Options_Mainline.toc", "x"),
         "Linux", no_toc_in_tavro},
        {"a TOC name with something below it",
         ZipBuilder()
             .file("Tavro/Tavro_Mainline.toc/x", "x")
             .file("Tavro_Options/Tavro_Options_Mainline.toc", "x"),
         "Linux", no_toc_in_tavro},
        {"folder names in another case on Linux",
         ZipBuilder()
             .file("tavro/Tavro_Mainline.toc", "x")
             .file("TAVRO_OPTIONS/Tavro_Options_Mainline.toc", "x"),
         "Linux", "the folder \"Tavro\""},
        {"folder names in another case on Windows",
         ZipBuilder()
             .file("tavro/tavro_mainline.TOC", "x")
             .file("TAVRO_OPTIONS\\Tavro_Options_Mainline.toc", "x"),
         "Windows", std::nullopt},
        {"folder names in another case on macOS",
         ZipBuilder()
             .file("tavro/Tavro_Mainline.toc", "x")
             .file("TAVRO_OPTIONS/Tavro_Options_Mainline.toc", "x"),
         "Darwin", std::nullopt},
        {"names reaching the folders by dropped parts",
         ZipBuilder()
             .file("/../Tavro/./Tavro_Mainline.toc", "x")
             .file("./Tavro_Options//Tavro_Options_Mainline.toc", "x"),
         "Linux", std::nullopt},
    };
    for (const auto& c : cases) {
        // Every built package must open, because the archive is dereferenced without a check.
        const auto archive = ZipArchive::open(c.package.bytes());
        EXPECT_EQ(missing_from_package(*archive, "Tavro", listed, c.os), c.missing) << c.what;
    }
}
