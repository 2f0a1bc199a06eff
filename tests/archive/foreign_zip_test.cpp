// Archives written by other producers than libzip, as packages are made in the wild.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "archive/zip_archive.h"
#include "base/file_io.h"
#include "support/child_process.h"
#include "support/folder_tree.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// Info-ZIP from a folder on disk, with -y storing the symbolic link as a link entry.
TEST(ForeignZip, InfoZipPackageWithFoldersAndALink) {
    const TempDir scratch;
    const fs::path source = scratch.path() / "source";
    scratch.write_file("source/Tavro/Tavro.toc", "## Version: 2.0\n");
    scratch.write_file("source/Tavro/Media/logo.tga", std::string("\0\x01\x02\xff", 4));
    fs::create_directories(source / "Tavro" / "Locale");
    fs::create_symlink("Tavro.toc", source / "Tavro" / "current.toc");
    const fs::path package = scratch.path() / "package.zip";
    ASSERT_EQ(run_process({"env", "-C", source.string(), "zip", "-q", "-r", "-y", package.string(),
                           "Tavro"}),
              0)
        << "Info-ZIP zip (Debian package zip) is needed";

    ZipArchive::open(file_io::read(package))->extract_to(scratch.path() / "AddOns", "Linux");
    // The source and the package are removed, so the compared tree holds only what extraction
    // wrote.
    fs::remove_all(source);
    fs::remove(package);
    // The empty Locale folder survives through its own folder entry. current.toc is expected as an
    // ordinary file whose content is the link's target text, not as a link.
    EXPECT_EQ(folder_tree(scratch.path()),
              (Tree{
                  {"AddOns", "<folder>"},
                  {"AddOns/Tavro", "<folder>"},
                  {"AddOns/Tavro/Tavro.toc", "## Version: 2.0\n"},
                  {"AddOns/Tavro/Locale", "<folder>"},
                  {"AddOns/Tavro/Media", "<folder>"},
                  {"AddOns/Tavro/Media/logo.tga", std::string("\0\x01\x02\xff", 4)},
                  {"AddOns/Tavro/current.toc", "Tavro.toc"},
              }));
}

// Python's zipfile keeps any name it is given and flags non-ASCII names as UTF-8.
TEST(ForeignZip, PythonPackageWithHostileNames) {
    const TempDir scratch;
    const fs::path package = scratch.path() / "package.zip";
    // Each content carries the index of its name, so the expected tree shows which entry landed
    // where.
    const std::string script = R"(import sys, zipfile
names = ["../../py-up.txt", "/abs/py.txt", "C:/py-drive.txt", "dir\\py-win.txt",
         "\u00dcn\u00ef/\u65e5\u672c.txt"]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    for name in names:
        archive.writestr(name, "python " + str(names.index(name)))
)";
    ASSERT_EQ(run_process({"python3", "-c", script, package.string()}), 0) << "python3 is needed";
    // ZipArchive works from the bytes read here, so the package file can be deleted before
    // extraction.
    const auto archive = ZipArchive::open(file_io::read(package));
    fs::remove(package);

    // On both systems ".." and leading slashes are dropped and the drive prefix is stripped, so
    // every file lands under AddOns.
    const Tree common = {
        {"AddOns", "<folder>"},
        {"AddOns/py-up.txt", "python 0"},
        {"AddOns/abs", "<folder>"},
        {"AddOns/abs/py.txt", "python 1"},
        {"AddOns/py-drive.txt", "python 2"},
        {"AddOns/\xc3\x9cn\xc3\xaf", "<folder>"},
        {"AddOns/\xc3\x9cn\xc3\xaf/\xe6\x97\xa5\xe6\x9c\xac.txt", "python 4"},
    };
    // Only Windows treats the backslash as a separator; on Linux it stays part of a single file
    // name.
    Tree on_linux = common;
    on_linux["AddOns/dir\\py-win.txt"] = "python 3";
    Tree on_windows = common;
    on_windows["AddOns/dir"] = "<folder>";
    on_windows["AddOns/dir/py-win.txt"] = "python 3";

    // One open archive is extracted twice, each time into a fresh TempDir, so the two results
    // cannot mix.
    for (const auto& [os, expected] : {std::pair{"Linux", on_linux}, {"Windows", on_windows}}) {
        const TempDir target;
        archive->extract_to(target.path() / "AddOns", os);
        EXPECT_EQ(folder_tree(target.path()), expected) << os;
    }
}

}  // namespace
