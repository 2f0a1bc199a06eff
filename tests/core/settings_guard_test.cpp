/*
 * Checks the wording of damaged-settings findings. findings_summary folds a list of findings into
 * the single line for the window, and finding_line spells out one finding with its sizes and the
 * backup that holds a sound copy.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings_guard.h"

namespace {

// Builds a finding with fixed damage and sizes, varying only flavor, path and date. The backup
// name comes from the date: for "15.12.2026", substr(0,2) is "15", substr(3,2) is "12" and
// substr(8,2) is "26", which gives "retail_151226.zip".
SettingsFinding finding(const std::string& flavor, const std::string& path, int day,
                        const std::string& date) {
    SettingsFinding f;
    f.flavor = flavor;
    f.path = path;
    f.damage = SettingsDamage::open_string;
    f.size = 120;
    f.sound_size = 48'200;
    f.sound_backup = "/config/Backups/" + flavor + "_" + date.substr(0, 2) + date.substr(3, 2) +
                     date.substr(8, 2) + ".zip";
    f.sound_day = day;
    f.sound_date = date;
    return f;
}

const std::string tavro = "Account/ACC/SavedVariables/Tavro.lua";
const std::string quelm = "Account/ACC/Realm/Char/SavedVariables/Quelm.lua";

// An empty list gives an empty line. One finding names its addon, and more findings are counted
// instead. Flavors are listed in input order, and the date is that of the smallest day: 261130
// beats 261215 and 261216, shown as "30.11" without its year.
TEST(SettingsFindings, OneLineForTheWindowNamesTheAddonOrTheCountTheFlavorsAndTheOldestDate) {
    const struct {
        std::vector<SettingsFinding> findings;
        std::string line;
    } cases[] = {
        {{}, ""},
        {{finding("retail", tavro, 261215, "15.12.2026")},
         "Settings of Tavro in Retail look damaged since 15.12 \u2014 Review\u2026"},
        {{finding("retail", tavro, 261215, "15.12.2026"),
          finding("retail", quelm, 261214, "14.12.2026")},
         "Settings of 2 addons in Retail look damaged since 14.12 \u2014 Review\u2026"},
        {{finding("retail", tavro, 261215, "15.12.2026"),
          finding("classic_era", tavro, 261130, "30.11.2026"),
          finding("classic", quelm, 261216, "16.12.2026")},
         "Settings of 3 addons in Retail, Classic Era and Classic look damaged since 30.11 "
         "\u2014 Review\u2026"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findings_summary(c.findings), c.line);
    }
}

// The path's parts give the account (ACC), the character and realm (Char of Realm) and the addon
// from the file name. 120 is shown in bytes and 48'200 as "48.2 KB".
TEST(SettingsFindings, EachLineNamesWhereTheFileIsAndItsSoundBackup) {
    EXPECT_EQ(finding_line(finding("retail", quelm, 261215, "15.12.2026")),
              "Retail: Quelm (account ACC, Char of Realm) ends inside a string: 120 B now, "
              "48.2 KB in the backup of 15.12.2026 (retail_151226.zip)");
}

}  // namespace
