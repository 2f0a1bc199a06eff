/*
 * Tests check_zip_for_unzip, which inspects a zip package's bytes together with the bundle name.
 * It throws ArchiveError for the whole package when any entry could lead outside, is a special
 * file, breaks the name limits, or clashes on a disk that folds letter case and composition. Each
 * refusal text starts with a fixed prefix and ends with a reason, and the table checks both.
 */
#include "archive/unzip_check.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/archive_error.h"
#include "support/zip_builder.h"

namespace {

const std::string app = "Quelm Client.app";

// A bundle as macOS builds lay it out, with the links of a framework inside it.
ZipBuilder bundle() {
    // Mode 0100755 is a regular file with execute bits. The icon link stays inside despite "..":
    // from Contents/Resources, "../.." reaches the bundle root, and
    // "Contents/./Resources/../MacOS" ends at Contents/MacOS.
    return ZipBuilder()
        .folder(app + "/")
        .file(app + "/Contents/MacOS/Quelm Client", "program", {.unix_mode = 0100755})
        .file(app + "/Contents/Frameworks/QtCore.framework/Versions/A/QtCore", "library")
        .symlink(app + "/Contents/Frameworks/QtCore.framework/Versions/Current", "A")
        .symlink(app + "/Contents/Frameworks/QtCore.framework/QtCore", "Versions/Current/QtCore")
        .symlink(app + "/Contents/Frameworks/QtCore.framework/Resources",
                 "Versions/Current/Resources")
        .symlink(app + "/Contents/Resources/icon", "../../Contents/./Resources/../MacOS");
}

// `count` folders of one letter each, "d/d/...".
std::string folders(int count) {
    std::string path;
    for (int i = 0; i < count; ++i) {
        path += "d/";
    }
    return path;
}

TEST(UnzipCheck, AcceptsABundleWithLinksThatStayInside) {
    EXPECT_NO_THROW(check_zip_for_unzip(bundle().bytes(), app));
    // A file beside the bundle and a top-level link to the bundle itself are also accepted.
    EXPECT_NO_THROW(check_zip_for_unzip(
        bundle().file("README.txt", "beside the bundle").symlink("Current", app).bytes(), app));
}

// Each package is a good bundle plus one entry; the whole package is refused.
TEST(UnzipCheck, RefusesAnyEntryThatCouldLeadOutside) {
    // The unix_mode values set the file-type bits: 0010644 is a FIFO and 0020644 a character
    // device. In the shallower-place row, MacOS/up resolves to the bundle root, so "MacOS/up/.."
    // leaves the bundle, although read as plain text it ends at MacOS; links must be resolved
    // before ".." is applied.
    const struct {
        const char* label;
        const char* why;
        ZipBuilder package;
    } rows[] = {
        {"absolute name", "has an absolute path", bundle().file("/tmp/evil", "x")},
        {"climbing name", "climbs out with \"..\"", bundle().file(app + "/../../evil", "x")},
        {"backslash", "holds a backslash", bundle().file(app + "\\..\\..\\evil", "x")},
        {"absolute link", "links to an absolute path",
         bundle().symlink(app + "/Contents/evil", "/Applications")},
        {"link climbing out", "links outside the bundle",
         bundle().symlink(app + "/Contents/evil", "../../../outside")},
        {"link to a sibling of the bundle", "links outside the bundle",
         bundle().symlink(app + "/evil", "../Other.app")},
        {"link to the folder above", "links outside the bundle",
         bundle().symlink(app + "/evil", "..")},
        {"the bundle itself a link", "links to an absolute path",
         ZipBuilder().symlink(app, "/Applications/Quelm Client.app")},
        {"top-level link leading out", "links outside the bundle",
         bundle().symlink("escape", "..")},
        {"entry behind a link", "lies behind a symbolic link",
         bundle().symlink(app + "/Contents/link", "Resources").file(app + "/Contents/link/x", "x")},
        {"entry behind a link given first", "lies behind a symbolic link",
         ZipBuilder().file(app + "/link/x", "x").symlink(app + "/link", "Contents")},
        {"link then a folder of its name", "is given twice",
         bundle().symlink(app + "/Contents/twice", "MacOS").folder(app + "/Contents/twice/")},
        {"out through another link", "links outside the bundle",
         bundle()
             .symlink(app + "/Contents/here", ".")
             .symlink(app + "/Contents/evil", "here/../../..")},
        {"out through a link to a shallower place", "links outside the bundle",
         bundle()
             .symlink(app + "/Contents/MacOS/up", "../..")
             .symlink(app + "/Contents/evil", "MacOS/up/..")},
        {"loop", "is a loop of symbolic links",
         bundle().symlink(app + "/a", "b").symlink(app + "/b", "a")},
        {"empty link", "whose target is empty or too long", bundle().symlink(app + "/empty", "")},
        {"fifo", "is a device node, FIFO or socket",
         bundle().file(app + "/pipe", "", {.unix_mode = 0010644})},
        {"device", "is a device node, FIFO or socket",
         bundle().file(app + "/null", "", {.unix_mode = 0020644})},
        {"name of 256 bytes", "has a name component longer than 255 bytes",
         bundle().file(app + "/" + std::string(256, 'n'), "x")},
        {"65 folders deep", "lies deeper than 64 folders",
         bundle().file(app + "/" + folders(64) + "x", "x")},
        // The default macOS disk folds letter case: "UP" is the link "up".
        {"out through a link named in other case", "links outside the bundle",
         bundle()
             .symlink(app + "/a/b/c/up", "../../..")
             .symlink(app + "/esc", "a/b/c/UP/../../../..")},
        {"out through a link named in other case, beyond ASCII", "links outside the bundle",
         bundle()
             .symlink(app + "/a/b/c/\u00dcber", "../../..")
             .symlink(app + "/esc", "a/b/c/\u00fcBER/../../../..")},
        // The default macOS disk folds composition too: U+00E9 is "e" with U+0301.
        {"out through a link named in other composition", "links outside the bundle",
         bundle()
             .symlink(app + "/a/b/c/caf\u00e9", "../../..")
             .symlink(app + "/esc", "a/b/c/cafe\u0301/../../../..")},
        {"a file given again in other composition", "again in other letter case",
         bundle()
             .file(app + "/Contents/Resources/caf\u00e9.png", "x")
             .file(app + "/Contents/Resources/CAFE\u0301.png", "y")},
        {"a link given again in other case", "again in other letter case",
         bundle().symlink(app + "/Contents/Twice", "MacOS").symlink(app + "/Contents/twice", "..")},
        {"a file given again in other case", "again in other letter case",
         bundle().file(app + "/Contents/MacOS/quelm client", "other program")},
        {"a folder given again in other case", "again in other letter case",
         bundle().file(app + "/CONTENTS/x", "x")},
        {"an entry behind a link named in other case", "again in other letter case",
         bundle().symlink(app + "/Contents/link", "Resources").file(app + "/Contents/LINK/x", "x")},
        {"the bundle named in other case", "again in other letter case",
         bundle().file("quelm client.app/x", "x")},
    };
    // In the letter-case row, "a/b/c/UP/../../../.." read as text ends at the bundle root. But UP
    // names the link up, whose "../../.." already reaches the root, so the four ".." after it go
    // above; only case folding exposes the escape. "65 folders deep" counts the bundle folder plus
    // folders(64).
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        try {
            check_zip_for_unzip(row.package.bytes(), app);
            // Returning normally means the package was accepted, which fails the row.
            ADD_FAILURE() << "accepted";
        } catch (const ArchiveError& error) {
            const std::string text = error.what();
            // The reason is matched only at the end, so whatever text lies between the prefix and
            // the reason is not checked.
            EXPECT_TRUE(text.starts_with("zip package refused: ")) << text;
            EXPECT_TRUE(text.ends_with(row.why)) << text;
        }
    }
}

TEST(UnzipCheck, RefusesWhatIsNoZipArchive) {
    // Both empty input and HTML text must be refused with ArchiveError rather than any other
    // failure.
    for (const std::string& bytes : {std::string(), std::string("<html>not a zip</html>")}) {
        EXPECT_THROW(check_zip_for_unzip(bytes, app), ArchiveError);
    }
}

}  // namespace
