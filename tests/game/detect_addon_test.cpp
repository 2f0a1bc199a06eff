/*
 * Tests how WoWClient finds an addon's installed version. It looks in its flavor's
 * Interface/AddOns folder for a single TOC file whose name ends in Mainline.toc, reads the version
 * line from it, and logs the outcome. A fixture makes a temporary client folder and sends the log
 * there. A parameterized table covers file names and TOC contents. Separate tests cover links, a
 * failing read, the fields the constructor sets, and detecting again after the disk changes. The
 * expected log lines are part of every result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/log.h"
#include "game/wow_client.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A flavor folder with an empty Interface/AddOns, and the log directed into the same
// temporary folder.
class DetectAddon : public ::testing::Test {
  protected:
    // The log is started before any client is made so that detection's lines land in the file read
    // by log(); the empty AddOns folder exists in every test.
    DetectAddon() {
        qlog::init(log_file());
        dir.make_folder(client / "Interface" / "AddOns");
    }
    // Shuts the log down with each fixture, pairing the init in the constructor.
    ~DetectAddon() override { qlog::shutdown(); }

    fs::path log_file() const { return dir.path() / "log.txt"; }
    // Builds the path from the current client, so a test that changes client before writing files
    // gets the new folder.
    fs::path addon_folder(const std::string& name) const {
        return dir.path() / client / "Interface" / "AddOns" / name;
    }
    std::vector<std::string> log() const { return log_lines(log_file()); }
    // The version text, "none" for not installed, "missing" for no entry at all.
    static std::string entry(const WoWClient& wow, const std::string& name) {
        // Every table row expects "none" for Quelm, which has no files, so an addon that is looked
        // for but absent has an entry with no version.
        const auto it = wow.addons.find(name);
        if (it == wow.addons.end()) {
            return "missing";
        }
        return it->second ? it->second->to_string() : "none";
    }

    TempDir dir;
    fs::path client = "_retail_";
};

// One table row: label names the generated test, files are made below the Tavro folder, os picks
// the case rule, and log lists every line expected.
struct TocCase {
    std::string label;
    // Files below the Tavro addon folder; a name ending in "/" is made a folder.
    std::vector<std::pair<std::string, std::string>> files;
    std::string os;
    std::string expected;  // version text, or "none"
    std::vector<std::string> log;
};

// Lets GoogleTest print a row by its label.
void PrintTo(const TocCase& c, std::ostream* out) {
    *out << c.label;
}

class DetectAddonTable : public DetectAddon, public ::testing::WithParamInterface<TocCase> {};

// Construction alone runs detection, so the files must be in place before the WoWClient is made.
TEST_P(DetectAddonTable, ReadsTheInstalledVersion) {
    const auto& c = GetParam();
    // A name ending in "/" becomes a folder, as "Tavro_Mainline.toc/" does in MatchIsAFolder.
    for (const auto& [name, content] : c.files) {
        if (name.ends_with("/")) {
            dir.make_folder(addon_folder("Tavro") / name);
        } else {
            dir.write_file(addon_folder("Tavro") / name, content);
        }
    }
    const WoWClient wow(dir.path() / client, dir.path() / "Backups", c.os);
    EXPECT_EQ(entry(wow, "Tavro"), c.expected);
    EXPECT_EQ(entry(wow, "Quelm"), "none");
    EXPECT_EQ(log(), c.log);
}

// The INFO line for a found version; the flavor comes from the client folder, here retail.
const std::vector<std::string> found(const std::string& version) {
    return {"[INFO] Found addon: retail Tavro " + version};
}
// A TOC that is found but gives no version logs this line and is recorded as version 0, not as
// absent.
const std::vector<std::string> malformed = {"[ERROR] TOC file malformed: retail Tavro"};
// When no file qualifies as the TOC, nothing is logged.
const std::vector<std::string> silent = {};

std::vector<TocCase> toc_cases() {
    // The first rows decide which file counts: exactly one regular file directly in the folder,
    // its name ending in Mainline.toc, with case counting on Linux only. Two matches, a folder, a
    // longer name or a subfolder give "none" silently. The later rows show that only the first
    // line starting exactly with "## Version:" is used, so a byte order mark, a blank or lower
    // case hides a line. A leading letter, a tag and leading zeros are dropped, so "13.074" reads
    // as 13.74. An empty value, no number, "..", "1..2" or "1.2." gives 0.
    std::vector<TocCase> cases = {
        TocCase{"NoAddonFolder", {}, "Linux", "none", silent},
        TocCase{"NoTocFile", {{"Tavro.lua", "x"}}, "Linux", "none", silent},
        TocCase{"OnlyOtherTocNames",
                {{"Tavro.toc", "## Version: 1.0\n"}, {"Tavro_Vanilla.toc", "## Version: 1.0\n"}},
                "Linux",
                "none",
                silent},
        TocCase{
            "Plain",
            {{"Tavro_Mainline.toc", "## Interface: 110000\n## Title: Tavro\n## Version: 13.74\n"}},
            "Linux",
            "13.74",
            found("13.74")},
        TocCase{"NameIsOnlyMainlineToc",
                {{"Mainline.toc", "## Version: 2.0\n"}},
                "Linux",
                "2.0",
                found("2.0")},
        TocCase{"TwoMatches",
                {{"Tavro_Mainline.toc", "## Version: 1.0\n"},
                 {"Old_Mainline.toc", "## Version: 1.0\n"}},
                "Linux",
                "none",
                silent},
        TocCase{"MatchIsAFolder", {{"Tavro_Mainline.toc/", ""}}, "Linux", "none", silent},
        TocCase{"NameMustEndInMainlineToc",
                {{"Tavro_Mainline.toc.bak", "## Version: 1.0\n"}},
                "Linux",
                "none",
                silent},
        TocCase{"NotLookedForInSubFolders",
                {{"sub/Tavro_Mainline.toc", "## Version: 1.0\n"}},
                "Linux",
                "none",
                silent},
        TocCase{"LetterCaseCountsOnLinux",
                {{"Tavro_mainline.TOC", "## Version: 1.0\n"}},
                "Linux",
                "none",
                silent},
        TocCase{"LetterCaseIgnoredOnWindows",
                {{"Tavro_mainline.TOC", "## Version: 1.0\n"}},
                "Windows",
                "1.0",
                found("1.0")},
        TocCase{"ByteOrderMarkHidesAFirstVersionLine",
                {{"Tavro_Mainline.toc", "\xEF\xBB\xBF## Version: 1.0\n## Version: 2.0\n"}},
                "Linux",
                "2.0",
                found("2.0")},
        TocCase{"ByteOrderMarkBeforeAnotherLine",
                {{"Tavro_Mainline.toc", "\xEF\xBB\xBF## Title: T\n## Version: 2.1\n"}},
                "Linux",
                "2.1",
                found("2.1")},
        TocCase{"CrLfLineEnds",
                {{"Tavro_Mainline.toc", "## Title: T\r\n## Version: 3.4\r\n"}},
                "Linux",
                "3.4",
                found("3.4")},
        TocCase{"CrLineEnds",
                {{"Tavro_Mainline.toc", "## Title: T\r## Version: 3.5\r## Notes: 9"}},
                "Linux",
                "3.5",
                found("3.5")},
        TocCase{"PrefixLetterCase",
                {{"Tavro_Mainline.toc", "## version: 1.0\n## Version: 2.2\n"}},
                "Linux",
                "2.2",
                found("2.2")},
        TocCase{"BlankBeforePrefix",
                {{"Tavro_Mainline.toc", " ## Version: 1.0\n## Version: 2.3\n"}},
                "Linux",
                "2.3",
                found("2.3")},
        TocCase{"FirstOfTwoVersionLines",
                {{"Tavro_Mainline.toc", "## Version: 1.5\n## Version: 2.5\n"}},
                "Linux",
                "1.5",
                found("1.5")},
        TocCase{"LeadingLetter",
                {{"Tavro_Mainline.toc", "## Version: v13.74\n"}},
                "Linux",
                "13.74",
                found("13.74")},
        TocCase{"TagAfterTheNumbers",
                {{"Tavro_Mainline.toc", "## Version: 1.2-beta\n"}},
                "Linux",
                "1.2",
                found("1.2")},
        TocCase{"NoBlankAfterPrefix",
                {{"Tavro_Mainline.toc", "## Version:4.0"}},
                "Linux",
                "4.0",
                found("4.0")},
        TocCase{"LeadingZerosDropped",
                {{"Tavro_Mainline.toc", "## Version: 13.074\n"}},
                "Linux",
                "13.74",
                found("13.74")},
        TocCase{"NothingAfterPrefix",
                {{"Tavro_Mainline.toc", "## Version:\n## Version: 1.0"}},
                "Linux",
                "0",
                malformed},
        TocCase{"NoNumberAfterPrefix",
                {{"Tavro_Mainline.toc", "## Version: @project-version@\n"}},
                "Linux",
                "0",
                malformed},
        TocCase{"NoVersionLine",
                {{"Tavro_Mainline.toc", "## Title: Tavro\n"}},
                "Linux",
                "0",
                malformed},
        TocCase{"EmptyFile", {{"Tavro_Mainline.toc", ""}}, "Linux", "0", malformed},
        TocCase{"DotsOnly", {{"Tavro_Mainline.toc", "## Version: ..\n"}}, "Linux", "0", malformed},
        TocCase{"TwoDotsInARow",
                {{"Tavro_Mainline.toc", "## Version: 1..2\n"}},
                "Linux",
                "0",
                malformed},
        TocCase{
            "TrailingDot", {{"Tavro_Mainline.toc", "## Version: 1.2.\n"}}, "Linux", "0", malformed},
        TocCase{"BytesThatAreNotUtf8",
                {{"Tavro_Mainline.toc", "## Title: T\xE9l\xFF\n## Version: \xFE 4.2\n"}},
                "Linux",
                "4.2",
                found("4.2")}};
#ifndef _WIN32  // a case-insensitive file system holds only one of the two names
    // Under Windows rules two names that differ only in case both match, and two matches give no
    // version.
    cases.push_back(TocCase{
        "TwoMatchesByCaseOnWindows",
        {{"Tavro_Mainline.toc", "## Version: 1.0\n"}, {"tavro_mainline.toc", "## Version: 1.0\n"}},
        "Windows",
        "none",
        silent});
#endif
    return cases;
}

// Each label becomes a test's name, so labels must be unique and valid as GoogleTest names.
INSTANTIATE_TEST_SUITE_P(Cases, DetectAddonTable, ::testing::ValuesIn(toc_cases()),
                         [](const auto& info) { return info.param.label; });

#ifndef _WIN32  // symbolic links, and a file whose reading fails
// Links are followed to a file but not to a folder. Tavro reads 5.1 through its link, while Quelm,
// whose TOC name links to a folder, gets no version and logs nothing.
TEST_F(DetectAddon, SymbolicLinkToAFileCountsToAFolderDoesNot) {
    const auto target = dir.write_file("elsewhere/real.toc", "## Version: 5.1\n");
    dir.make_folder(addon_folder("Tavro"));
    fs::create_symlink(target, addon_folder("Tavro") / "Tavro_Mainline.toc");
    dir.make_folder(addon_folder("Quelm"));
    fs::create_symlink(dir.make_folder("elsewhere/folder"),
                       addon_folder("Quelm") / "Quelm_Mainline.toc");

    const WoWClient wow(dir.path() / client, dir.path() / "Backups", "Linux");
    EXPECT_EQ(entry(wow, "Tavro"), "5.1");
    EXPECT_EQ(entry(wow, "Quelm"), "none");
    EXPECT_EQ(log(), found("5.1"));
}

TEST_F(DetectAddon, UnreadableTocIsNotInstalledWithAWarning) {
    dir.make_folder(addon_folder("Quelm"));
    // A regular file that opens but whose reading fails, whoever runs the test.
    fs::create_symlink("/proc/self/mem", addon_folder("Quelm") / "Quelm_Mainline.toc");

    // The file is found but reading it fails, which gives no version and a single warning, checked
    // by its start only.
    const WoWClient wow(dir.path() / client, dir.path() / "Backups", "Linux");
    EXPECT_EQ(entry(wow, "Quelm"), "none");
    const auto lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[WARNING] Failed to read TOC file: retail Quelm: "))
        << lines[0];
}
#endif

// The fixture's folder was made under _retail_. Here the client becomes _classic_era_, so
// addon_folder writes below that folder. AddOns and WTF sit inside it, the backup path is kept as
// given, and the log shows Tavro detected before Quelm.
TEST_F(DetectAddon, ConstructorSetsTheFieldsAndDetectsTavroThenQuelm) {
    client = "_classic_era_";
    dir.write_file(addon_folder("Quelm") / "Quelm_Mainline.toc", "## Version: 2.0\n");
    dir.write_file(addon_folder("Tavro") / "Tavro_Mainline.toc", "## Version: 1.0\n");

    const WoWClient wow(dir.path() / client, dir.path() / "Backups", "Linux");
    EXPECT_EQ(wow.client_flavor, "classic_era");
    EXPECT_EQ(wow.addon_path, dir.path() / client / "Interface" / "AddOns");
    EXPECT_EQ(wow.wtf_path, dir.path() / client / "WTF");
    EXPECT_EQ(wow.backup_path, dir.path() / "Backups");
    EXPECT_EQ(wow.os(), "Linux");
    EXPECT_EQ(log(), (std::vector<std::string>{"[INFO] Found addon: classic_era Tavro 1.0",
                                               "[INFO] Found addon: classic_era Quelm 2.0"}));
}

// The flavor is the folder name without its first and last characters, whatever they are: "_ptr"
// gives "pt", and "_" gives an empty flavor.
TEST_F(DetectAddon, FlavorIsCutByPosition) {
    for (const auto& [folder, flavor] : std::vector<std::pair<std::string, std::string>>{
             {"_retail_", "retail"}, {"_ptr", "pt"}, {"_xptr_", "xptr"}, {"_", ""}}) {
        dir.make_folder(folder);
        EXPECT_EQ(WoWClient(dir.path() / folder, dir.path(), "Linux").client_flavor, flavor);
        // A trailing separator names the same folder.
        EXPECT_EQ(WoWClient(dir.path() / folder / "", dir.path(), "Linux").client_flavor, flavor);
    }
}

// Each detect_addon call reads the disk again: a TOC written after construction is found, and once
// it is removed the entry goes back to no version.
TEST_F(DetectAddon, DetectingAgainFollowsTheDisk) {
    WoWClient wow(dir.path() / client, dir.path() / "Backups", "Linux");
    EXPECT_EQ(entry(wow, "Tavro"), "none");

    const auto toc =
        dir.write_file(addon_folder("Tavro") / "Tavro_Mainline.toc", "## Version: 13.74\n");
    wow.detect_addon("Tavro");
    EXPECT_EQ(entry(wow, "Tavro"), "13.74");

    fs::remove(toc);
    wow.detect_addon("Tavro");
    EXPECT_EQ(entry(wow, "Tavro"), "none");
}

}  // namespace
