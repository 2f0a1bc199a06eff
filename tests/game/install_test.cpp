/*
 * Tests of WoWClient's addon install, uninstall and cleanup, run against real folders in a
 * temporary directory. The Install fixture builds flavor folders, plants an older copy of an addon
 * with links and neighbours, and builds zip packages with ZipBuilder. Each test then compares
 * folder_tree snapshots before and after. The failure tests replace wow.install_move so that
 * chosen renames throw, then read the previous and rescued_copies fields of the InstallFailure
 * that install_addon throws. Staging and rescued folders are expected under names starting
 * ".quelm-", and rescued names carry today's local date.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/zip_archive.h"
#include "game/install_failure.h"
#include "game/wow_client.h"
#include "support/folder_tree.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// Flavor folders of one installation in a temporary folder. Links are relative, and their
// targets ("elsewhere") lie in the flavor folder outside AddOns, so that two flavors built
// alike compare equal as whole trees.
class Install : public ::testing::Test {
  protected:
    // Creates Interface/AddOns before building the client, so each test starts with an AddOns
    // folder in place. Every flavor shares the one Backups folder in the temp directory, and os is
    // passed through so the cleanup test can run as "Windows".
    WoWClient client(const std::string& flavor, const std::string& os = "Linux") const {
        dir.make_folder(fs::path(flavor) / "Interface" / "AddOns");
        return WoWClient(dir.path() / flavor, dir.path() / "Backups", os);
    }
    void write(const std::string& flavor, const std::string& path,
               const std::string& content) const {
        dir.write_file(fs::path(flavor) / path, content);
    }
    // The target text is stored as given and resolves from the link's own folder:
    // "../../elsewhere/linked" placed in Interface/AddOns reaches <flavor>/elsewhere/linked, and
    // tree() shows it as "-> ../../elsewhere/linked".
    void link(const std::string& flavor, const std::string& path, const std::string& target) const {
        fs::create_symlink(target, dir.path() / flavor / path);
    }
    // Everything in the flavor folder: AddOns and the link targets beside it.
    Tree tree(const std::string& flavor) const { return folder_tree(dir.path() / flavor); }
    // Keys are relative to AddOns, so tests look up "Tavro/Tavro.toc" rather than the full flavor
    // path.
    Tree addons_tree(const WoWClient& wow) const { return folder_tree(wow.addon_path); }

    // An installed older copy of an addon of two folders, and what else an AddOns folder holds.
    void older_copy(const std::string& flavor) const {
        // Tavro holds files that the package lacks (old_only.lua, Locale/old.lua), so a merge
        // instead of a replace would show. Other and Shared are unlisted, Tavro_Linked is a link
        // to a folder outside AddOns, and Interface/Outside is there to catch a listed
        // "../Outside".
        write(flavor, "Interface/AddOns/Tavro/Tavro.toc", "## Version: 1.0");
        write(flavor, "Interface/AddOns/Tavro/old_only.lua", "stale");
        write(flavor, "Interface/AddOns/Tavro/Locale/old.lua", "stale");
        write(flavor, "Interface/AddOns/Tavro_Config/config.lua", "old config");
        write(flavor, "Interface/AddOns/Other/Other.toc", "not ours");
        write(flavor, "Interface/AddOns/Shared/kept.lua", "kept");
        write(flavor, "elsewhere/linked/old.lua", "old, behind a link");
        link(flavor, "Interface/AddOns/Tavro_Linked", "../../elsewhere/linked");
        write(flavor, "Interface/Outside/file.lua", "beside AddOns");
    }

    // Only the first three names are real listed folders. "Missing" does not exist, "", "." and
    // ".." name no addon folder, "../Outside" leaves AddOns, and "Other/Other.toc" is a file below
    // an unlisted folder. The first test shows that Other and Outside survive all of these.
    static std::vector<std::string> listed() {
        return {"Tavro", "Tavro_Config", "Tavro_Linked", "Missing",        "",
                ".",     "..",           "../Outside",   "Other/Other.toc"};
    }

    // Tavro loses its old files and gains Locale/deDE.lua plus an empty Media folder from a folder
    // entry. Tavro_Linked is written through the link, Shared is merged, and the top-level
    // README.md lands directly in AddOns.
    static std::shared_ptr<const ZipArchive> package() {
        return ZipArchive::open(ZipBuilder()
                                    .file("Tavro/Tavro.toc", "## Version: 2.0")
                                    .file("Tavro/Locale/deDE.lua", "new")
                                    .folder("Tavro/Media/")
                                    .file("Tavro_Config/config.lua", "new config")
                                    .file("Tavro_Linked/new.lua", "new, through the link")
                                    .file("Shared/added.lua", "added")
                                    .file("README.md", "read me")
                                    .bytes());
    }

    // Today's local date as rescued copies carry it.
    static std::string today() {
        // std::localtime returns a pointer to shared static storage, so the result is copied out
        // at once.
        const std::time_t now = std::time(nullptr);
        // localtime_r is not in mingw's runtime; no other thread runs here.
        const std::tm local = *std::localtime(&now);
        // "%Y-%m-%d" needs ten characters plus the terminator, which 16 bytes hold.
        char stamp[16] = {};
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d", &local);
        return stamp;
    }
    // A package that fails after the listed folders were set aside: it wants a folder where
    // AddOns holds the file "Blocker".
    std::shared_ptr<const ZipArchive> blocked_package() const {
        // Only _retail_ gets the blocking file; a test that uses another flavor writes its own.
        write("_retail_", "Interface/AddOns/Blocker", "a file");
        return ZipArchive::open(ZipBuilder()
                                    .file("Tavro/Tavro.toc", "## Version: 2.0")
                                    .file("Blocker/x.lua", "x")
                                    .bytes());
    }
    // Installs expecting a failure; returns it.
    static InstallFailure failed_install(WoWClient& wow, const ZipArchive& archive,
                                         const std::vector<std::string>& directories) {
        // Hands back the caught failure so the test can inspect its fields.
        try {
            wow.install_addon(archive, directories);
        } catch (const InstallFailure& failure) {
            return failure;
        }
        // If the install succeeded, the test is marked failed and a placeholder is returned so
        // that callers' checks still run.
        ADD_FAILURE() << "installed";
        return InstallFailure("installed", InstallFailure::Previous::kept);
    }
    // The entries of AddOns whose names begin with `prefix`, by name.
    std::vector<std::string> names_starting(const WoWClient& wow, const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(wow.addon_path)) {
            if (entry.path().filename().string().starts_with(prefix)) {
                names.push_back(entry.path().filename().string());
            }
        }
        // Sorted because directory iteration order is unspecified.
        std::sort(names.begin(), names.end());
        return names;
    }

    // One temporary folder per test, holding every flavor and the Backups folder.
    TempDir dir;
};

// Every move that puts a copy back in place fails.
void fail_put_back(WoWClient& wow) {
    // Throws for any move whose destination sits directly in AddOns, unless the name starts with
    // ".quelm-". Moves into staging and rescue names therefore succeed, while moving the package
    // in and putting an old copy back both fail. addon_path is captured by value when the hook is
    // set.
    wow.install_move = [addons = wow.addon_path](const fs::path& from, const fs::path& to) {
        if (to.parent_path() == addons && !to.filename().string().starts_with(".quelm-")) {
            throw fs::filesystem_error("injected failure", from, to,
                                       std::make_error_code(std::errc::io_error));
        }
        fs::rename(from, to);
    };
}

// Tavro is replaced whole, so old_only.lua and Locale/old.lua are gone. Tavro_Linked stays a link,
// and its target keeps old.lua beside the new file. Shared is merged, and Other and Outside stay
// untouched although they were listed.
TEST_F(Install, ReplacesTheListedFoldersAndMergesTheRest) {
    auto wow = client("_retail_");
    older_copy("_retail_");
    wow.install_addon(*package(), listed());

    EXPECT_EQ(tree("_retail_"), (Tree{
                                    {"Interface", "<folder>"},
                                    {"Interface/AddOns", "<folder>"},
                                    {"Interface/AddOns/Tavro", "<folder>"},
                                    {"Interface/AddOns/Tavro/Tavro.toc", "## Version: 2.0"},
                                    {"Interface/AddOns/Tavro/Locale", "<folder>"},
                                    {"Interface/AddOns/Tavro/Locale/deDE.lua", "new"},
                                    {"Interface/AddOns/Tavro/Media", "<folder>"},
                                    {"Interface/AddOns/Tavro_Config", "<folder>"},
                                    {"Interface/AddOns/Tavro_Config/config.lua", "new config"},
                                    {"Interface/AddOns/Tavro_Linked", "-> ../../elsewhere/linked"},
                                    {"Interface/AddOns/Other", "<folder>"},
                                    {"Interface/AddOns/Other/Other.toc", "not ours"},
                                    {"Interface/AddOns/Shared", "<folder>"},
                                    {"Interface/AddOns/Shared/kept.lua", "kept"},
                                    {"Interface/AddOns/Shared/added.lua", "added"},
                                    {"Interface/AddOns/README.md", "read me"},
                                    {"Interface/Outside", "<folder>"},
                                    {"Interface/Outside/file.lua", "beside AddOns"},
                                    {"elsewhere", "<folder>"},
                                    {"elsewhere/linked", "<folder>"},
                                    {"elsewhere/linked/old.lua", "old, behind a link"},
                                    {"elsewhere/linked/new.lua", "new, through the link"},
                                }));
}

// The staged install must end exactly where removing the listed folders and extracting the
// package in place ends, on the same starting tree.
TEST_F(Install, EndsAsRemovalThenExtractionWould) {
    // Both flavors get the same starting tree: _retail_ goes through the staged install, _classic_
    // through uninstall then extract_to.
    const auto archive = package();
    auto staged = client("_retail_");
    auto in_place = client("_classic_");
    for (const char* flavor : {"_retail_", "_classic_"}) {
        older_copy(flavor);
        write(flavor, "Interface/AddOns/Shared/added.lua", "an older added.lua");
        write(flavor, "elsewhere/file.lua", "a file behind a link");
        // A link to a file inside a merged folder; the second package must replace the link
        // itself, not write through it into elsewhere/file.lua.
        link(flavor, "Interface/AddOns/Shared/linked.lua", "../../../elsewhere/file.lua");
    }
    const auto with_link =
        ZipArchive::open(ZipBuilder().file("Shared/linked.lua", "replaces the link").bytes());

    staged.install_addon(*archive, listed());
    // An empty list replaces nothing, so Shared is merged.
    staged.install_addon(*with_link, {});
    in_place.uninstall_addon(listed());
    archive->extract_to(in_place.addon_path, in_place.os());
    with_link->extract_to(in_place.addon_path, in_place.os());

    EXPECT_EQ(tree("_retail_"), tree("_classic_"));
    // Seeing the content instead of "-> ..." shows that the link was replaced by a file.
    EXPECT_EQ(addons_tree(staged).at("Shared/linked.lua"), "replaces the link");
}

TEST_F(Install, CreatesTheAddonsFolderWhenMissing) {
    auto wow = client("_retail_");
    // Removes AddOns entirely; install has to create it again.
    fs::remove_all(wow.addon_path);
    wow.install_addon(*package(), {"Tavro"});
    EXPECT_EQ(addons_tree(wow).at("Tavro/Tavro.toc"), "## Version: 2.0");
}

// An interrupted install leaves its staging folder: the package half-extracted, which goes, and
// previous copies set aside, which are kept under a name that nothing removes.
TEST_F(Install, ClearsAStagingFolderLeftBehindButKeepsThePreviousCopiesInIt) {
    auto wow = client("_retail_");
    // Two leftover staging folders. Only the first has an old/ part, and that part is what gets
    // rescued; both new/ parts are discarded.
    write("_retail_", "Interface/AddOns/.quelm-staging-0123456789abcdef/new/Tavro/x.lua", "x");
    write("_retail_", "Interface/AddOns/.quelm-staging-0123456789abcdef/old/Tavro/Tavro.toc",
          "old toc");
    write("_retail_", "Interface/AddOns/.quelm-staging-fedcba9876543210/new/Tavro/y.lua", "y");
    wow.install_addon(*ZipArchive::open(ZipBuilder().file("Tavro/Tavro.toc", "toc").bytes()),
                      {"Tavro"});
    const std::string rescued = ".quelm-rescued-Tavro-" + today();
    // Exactly one rescued folder remains, holding the contents of old/Tavro, and both staging
    // folders are gone.
    EXPECT_EQ(addons_tree(wow), (Tree{{"Tavro", "<folder>"},
                                      {"Tavro/Tavro.toc", "toc"},
                                      {rescued, "<folder>"},
                                      {rescued + "/Tavro.toc", "old toc"}}));
}

// Packages that cannot be written, each found at another stage: while extracting, while
// checking where the staged entries go, while reading data.
TEST_F(Install, FailureLeavesThePreviousCopyAsItWas) {
    // Each package fails at a different point. The second fails at Blocker after two library
    // merges, so those merges must be undone. The fourth lists Plain.txt, which is a file and is
    // never set aside.
    const struct {
        const char* label;
        std::string package;
    } cases[] = {
        {"a file where the package wants a folder",
         ZipBuilder().file("Tavro/a.lua", "file").file("Tavro/a.lua/b.lua", "below").bytes()},
        {"an unlisted file in AddOns where the package wants a folder, among merges",
         ZipBuilder()
             .file("Tavro/Tavro.toc", "new")
             .file("Lib1/new.lua", "x")
             .file("Lib2/new.lua", "x")
             .file("Blocker/x.lua", "x")
             .file("Lib3/new.lua", "x")
             .file("Lib4/new.lua", "x")
             .bytes()},
        {"an unlisted folder in AddOns where the package wants a file",
         ZipBuilder().file("Tavro/Tavro.toc", "new").file("Other", "a file").bytes()},
        {"a listed name that is a file, where the package wants a folder",
         ZipBuilder().file("Tavro/Tavro.toc", "new").file("Plain.txt/x.lua", "x").bytes()},
        {"data past its declared size", ZipBuilder()
                                            .file("Tavro/Tavro.toc", "new")
                                            .file("Tavro/big.lua", std::string(200'000, 'x'))
                                            .declare_size("Tavro/big.lua", 100)
                                            .bytes()},
    };
    auto wow = client("_retail_");
    older_copy("_retail_");
    write("_retail_", "Interface/AddOns/Blocker", "a file");
    write("_retail_", "Interface/AddOns/Plain.txt", "a file");
    for (const char* library : {"Lib1", "Lib2", "Lib3", "Lib4"}) {
        write("_retail_", std::string("Interface/AddOns/") + library + "/old.lua", "old");
    }
    // Every row is compared against this one snapshot, so a row that leaves changes behind also
    // fails the rows after it.
    const Tree before = tree("_retail_");
    for (const auto& row : cases) {
        const auto archive = ZipArchive::open(row.package);
        try {
            wow.install_addon(*archive, {"Tavro", "Tavro_Config", "Plain.txt"});
            ADD_FAILURE() << row.label << ": installed";
        } catch (const std::runtime_error& failure) {
            // Each failure must carry a reason.
            EXPECT_STRNE(failure.what(), "") << row.label;
        }
        EXPECT_EQ(tree("_retail_"), before) << row.label;
    }
}

TEST_F(Install, AFailureTellsWhetherTheAddonWasThereBefore) {
    auto with_copy = client("_retail_");
    older_copy("_retail_");
    const auto archive = blocked_package();
    // Tavro was a folder before, so the failure reports that the copy was kept.
    EXPECT_EQ(failed_install(with_copy, *archive, {"Tavro"}).previous,
              InstallFailure::Previous::kept);

    auto without_copy = client("_classic_");
    write("_classic_", "Interface/AddOns/Blocker", "a file");
    // A file with a listed name does not count as a previous copy, so the failure reports none.
    write("_classic_", "Interface/AddOns/Tavro", "a file of a listed name is no copy");
    EXPECT_EQ(failed_install(without_copy, *archive, {"Tavro"}).previous,
              InstallFailure::Previous::none);
}

// A previous copy that cannot be put back after a failed install is moved to a name of its own,
// never into a folder that a later install removes.
TEST_F(Install, APreviousCopyThatCannotBePutBackIsRescuedAndOutlivesLaterInstalls) {
    auto wow = client("_retail_");
    older_copy("_retail_");
    // Saved so the rescued folder can be checked file by file after the later installs.
    const Tree before = addons_tree(wow);
    // Moving the package in fails too: the copies set aside are then to be put back.
    const auto archive = package();
    fail_put_back(wow);

    const std::string rescued = ".quelm-rescued-Tavro-" + today();
    const std::string rescued_config = ".quelm-rescued-Tavro_Config-" + today();
    auto first = failed_install(wow, *archive, {"Tavro", "Tavro_Config"});
    EXPECT_EQ(first.previous, InstallFailure::Previous::rescued);
    // Sorted because the order of the rescued copies is not fixed.
    std::sort(first.rescued_copies.begin(), first.rescued_copies.end());
    EXPECT_EQ(first.rescued_copies,
              (std::vector<fs::path>{wow.addon_path / rescued, wow.addon_path / rescued_config}));
    // A second rescue of the same folder on the same day takes a name of its own.
    write("_retail_", "Interface/AddOns/Tavro/Tavro.toc", "second copy");
    // Same folder, same day: the existing rescued name is taken, so "-2" is appended.
    EXPECT_EQ(failed_install(wow, *archive, {"Tavro"}).rescued_copies,
              std::vector<fs::path>{wow.addon_path / (rescued + "-2")});
    EXPECT_EQ(names_starting(wow, ".quelm-"),
              (std::vector<std::string>{rescued, rescued + "-2", rescued_config}));

    // With the hook cleared, the next two installs succeed and must leave every rescued folder
    // alone.
    wow.install_move = nullptr;
    wow.install_addon(*package(), {"Tavro", "Tavro_Config"});
    wow.install_addon(*package(), {"Tavro", "Tavro_Config"});
    const Tree after = addons_tree(wow);
    for (const auto& [path, content] : before) {
        if (path.starts_with("Tavro/")) {
            // substr(5) drops "Tavro" but keeps the slash, so "Tavro/Locale/old.lua" becomes
            // rescued + "/Locale/old.lua".
            EXPECT_EQ(after.at(rescued + path.substr(5)), content) << path;
        }
    }
    EXPECT_EQ(after.at(rescued + "-2/Tavro.toc"), "second copy");
    EXPECT_EQ(after.at(rescued_config + "/config.lua"), "old config");
    EXPECT_EQ(after.at("Tavro/Tavro.toc"), "## Version: 2.0");
}

// When the copy can be neither put back nor rescued, it waits in the staging folder, which the
// next install rescues instead of removing.
TEST_F(Install, ACopyThatCannotBeMovedAtAllIsRescuedByTheNextInstall) {
    auto wow = client("_retail_");
    older_copy("_retail_");
    const std::string old_toc = addons_tree(wow).at("Tavro/Tavro.toc");
    // Unlike fail_put_back, this hook also fails moves to ".quelm-" names, so the rescue fails
    // too. wow is captured by reference.
    wow.install_move = [&](const fs::path& from, const fs::path& to) {
        if (to.parent_path() == wow.addon_path) {
            throw fs::filesystem_error("injected failure", from, to,
                                       std::make_error_code(std::errc::io_error));
        }
        fs::rename(from, to);
    };
    const auto failure = failed_install(wow, *package(), {"Tavro"});
    // The single reported copy is still inside the staging folder, since no rescued-named folder
    // exists.
    ASSERT_EQ(failure.rescued_copies.size(), 1u);
    EXPECT_EQ(file_content(failure.rescued_copies[0] / "Tavro.toc"), old_toc);
    EXPECT_EQ(names_starting(wow, ".quelm-rescued-"), std::vector<std::string>{});

    wow.install_move = nullptr;
    wow.install_addon(*package(), {"Tavro"});
    const std::string rescued = ".quelm-rescued-Tavro-" + today();
    // The next install turns the staging leftover into the rescued folder, and no staging folder
    // remains.
    EXPECT_EQ(names_starting(wow, ".quelm-"), std::vector<std::string>{rescued});
    EXPECT_EQ(addons_tree(wow).at(rescued + "/Tavro.toc"), old_toc);
}

TEST_F(Install, UninstallRemovesOnlyPlainListedFolders) {
    auto wow = client("_retail_");
    older_copy("_retail_");
    write("_retail_", "Interface/AddOns/Plain.txt", "a file");
    Tree expected = tree("_retail_");
    // "Tavro/" leaves out Tavro_Linked, whose link and target must stay. The folder entry
    // "Interface/AddOns/Tavro" has no trailing slash, so it is erased separately below. The
    // Tavro_Config prefix has no slash and covers both its folder and its files.
    std::erase_if(expected, [](const auto& entry) {
        return entry.first.starts_with("Interface/AddOns/Tavro/") ||
               entry.first.starts_with("Interface/AddOns/Tavro_Config");
    });
    expected.erase("Interface/AddOns/Tavro");

    auto names = listed();
    // Plain.txt is listed but is a file, so it must survive.
    names.push_back("Plain.txt");
    wow.uninstall_addon(names);
    EXPECT_EQ(tree("_retail_"), expected);
}

TEST_F(Install, CleanupRemovesTheLeftoversOfAPackage) {
    // Run once per OS name, each in its own flavor, e.g. "_Windows_".
    for (const std::string os : {"Linux", "Windows"}) {
        const std::string flavor = "_" + os + "_";
        auto wow = client(flavor, os);
        for (const char* file :
             {"Tavro_OptionsUI/options.lua", ".github/workflow.yml", "README.md", "CHANGES.MD",
              "notes.md/inside.txt", "Tavro/README.md", "Other/Other.toc", "readme.txt"}) {
            write(flavor, std::string("Interface/AddOns/") + file, "x");
        }
        write(flavor, "elsewhere/target.md", "link target");
        link(flavor, "Interface/AddOns/file_link.md", "../../elsewhere/target.md");
        link(flavor, "Interface/AddOns/folder_link.md", "../../elsewhere");
        link(flavor, "Interface/AddOns/broken_link.md", "../../elsewhere/missing");

        wow.cleanup_addon();
        // Removed: Tavro_OptionsUI, .github, top-level .md files and the link to a file. Kept: a
        // folder named notes.md, a README.md nested in an addon, readme.txt, and links to a folder
        // or to nothing.
        Tree expected = {
            {"notes.md", "<folder>"},
            {"notes.md/inside.txt", "x"},
            {"Tavro", "<folder>"},
            {"Tavro/README.md", "x"},
            {"Other", "<folder>"},
            {"Other/Other.toc", "x"},
            {"readme.txt", "x"},
            {"folder_link.md", "-> ../../elsewhere"},
            {"broken_link.md", "-> ../../elsewhere/missing"},
        };
        // CHANGES.MD is removed only on Windows, so matching the .md ending ignores case there but
        // not on Linux.
        if (os == "Linux") {
            expected["CHANGES.MD"] = "x";
        }
        EXPECT_EQ(addons_tree(wow), expected) << os;
        // Removing file_link.md removed only the link; its target is still there.
        EXPECT_EQ(tree(flavor).at("elsewhere/target.md"), "link target") << os;
    }
}

}  // namespace
