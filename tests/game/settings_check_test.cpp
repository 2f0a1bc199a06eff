/*
 * Tests how SavedVariables damage is found and how backups are kept. settings_damage sorts a
 * file's text by how it ends: empty, only empty tables, or cut inside a string, long string,
 * comment, table or assignment. check_flavor_settings compares the flavor's current files with the
 * newest backup holding a sound copy and reports each damaged file with sizes, archive and date. A
 * 120-day run checks which daily, weekly, monthly and sound-copy archives rotation keeps per
 * flavor. LogCapture points the program's log at a file for one test and reads it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "game/backup_archives.h"
#include "game/backup_list.h"
#include "game/settings_check.h"
#include "game/settings_damage.h"
#include "game/wow_client.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// Noon keeps the date clear of daylight-saving shifts near midnight, and tm_isdst -1 lets mktime
// decide. mktime also rolls over day numbers, so day 32 of January becomes 1 February, which the
// 120-day test relies on.
Clock::time_point local(int year, int month, int day) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = 12;
    fields.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&fields));
}

// A SavedVariables file as the game writes it: nested tables, "-- [n]" comments after list
// items, escaped quotes, "]]" inside strings, a long string; about `bytes` long.
std::string sound_file(std::size_t bytes, const std::string& name = "TavroDB") {
    // Items are added until the text reaches bytes, so the result is at least that long. Each
    // item's string holds escaped quotes, "]]", "[[" and an escaped backslash, and the file ends
    // with a long string that contains "]]".
    std::string text = name +
                       " = {\n\t[\"profileKeys\"] = {\n\t\t[\"Char - Realm\"] = \"Default\",\n"
                       "\t},\n\t[\"list\"] = {\n";
    for (std::size_t n = 1; text.size() < bytes; ++n) {
        text += "\t\t{\n\t\t\t[\"text\"] = \"say \\\"hi\\\" ]] [[ then\\\\\",\n\t\t\t[\"n\"] = " +
                std::to_string(n * 37) + ",\n\t\t}, -- [" + std::to_string(n) + "]\n";
    }
    return text + "\t},\n\t[\"note\"] = [==[a ]] b]==],\n}\n";
}

std::string with_crlf(const std::string& text) {
    std::string crlf;
    for (char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return crlf;
}

// The file's lines in another order inside its outer table, as the game may write the same
// settings.
std::string reordered(const std::string& text) {
    // The note line (from "\t[\"note\"]" up to the final "}\n") moves to just after the first
    // line. The other lines follow, then "}\n", so the length stays the same.
    const auto first = text.find('\n') + 1;
    const auto last = text.rfind("\t[\"note\"]");
    return text.substr(0, first) + text.substr(last, text.size() - 2 - last) +
           text.substr(first, last - first) + "}\n";
}

// The program's log for the length of a test.
class LogCapture {
  public:
    // qlog is set up on construction and shut down on destruction, so the capture lasts as long as
    // this object.
    explicit LogCapture(fs::path file) : file_(std::move(file)) { qlog::init(file_); }
    ~LogCapture() { qlog::shutdown(); }
    // A line matches when it begins with "[LEVEL]" and contains part.
    bool contains(const std::string& level, const std::string& part) const {
        const auto lines = log_lines(file_);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with("[" + level + "]") && line.find(part) != std::string::npos;
        });
    }
    std::string text() const {
        std::string all;
        for (const auto& line : log_lines(file_)) {
            all += line + "\n";
        }
        return all;
    }

  private:
    fs::path file_;
};

TEST(SettingsDamage, TellsCutAndEmptyFilesFromSoundOnes) {
    const std::string sound = sound_file(4000);
    const struct {
        const char* what;
        std::string text;
        SettingsDamage damage;
    } cases[] = {
        {"sound", sound, SettingsDamage::none},
        {"sound, CRLF", with_crlf(sound), SettingsDamage::none},
        {"a value only", "TavroDB = 5\n", SettingsDamage::none},
        {"a table with a field", "TavroDB = {\n\t[\"x\"] = 1,\n}\n", SettingsDamage::none},
        {"strings with quotes and brackets", "A = { 'it''s', \"\\\"]]\", '--[[' }\n",
         SettingsDamage::none},
        {"comment lines", "-- [1]\nA = { 1, -- [1]\n}\n", SettingsDamage::none},
        {"long comment, closed", "--[==[ ]] ]==]\nA = 1\n", SettingsDamage::none},
        {"empty", "", SettingsDamage::empty},
        {"blank", " \r\n\t\n", SettingsDamage::empty},
        {"one empty table", "TavroDB = {}\n", SettingsDamage::skeleton},
        {"empty tables over lines", "TavroDB = {\n}\r\nTavroCharDB = {\n};\n",
         SettingsDamage::skeleton},
        {"an empty table beside a value", "TavroDB = {}\nB = 1\n", SettingsDamage::none},
        {"cut in a string", "A = {\n\t[\"na", SettingsDamage::open_string},
        {"cut after an escaped quote", "A = \"x\\\"", SettingsDamage::open_string},
        {"cut after a backslash", "A = 'x\\", SettingsDamage::open_string},
        {"cut in a long string", "A = [==[ text ]] more", SettingsDamage::open_long_string},
        {"cut in a long comment", "A = 1\n--[[ note ]=]", SettingsDamage::open_comment},
        {"cut in a table", sound.substr(0, sound.find("\n", sound.size() / 2) + 1),
         SettingsDamage::open_table},
        {"cut between items", "A = {\n\t1,\n", SettingsDamage::open_table},
        {"cut before a value", "A = {}\nB = ", SettingsDamage::open_assignment},
        {"CRLF cut in a string", with_crlf("A = {\n\t\"x\r"), SettingsDamage::open_string},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings_damage(c.text), c.damage) << c.what;
    }
}

TEST(SettingsDamage, ReadsFiftyMegabytesToTheEnd) {
    const std::string big = sound_file(50'000'000);
    EXPECT_EQ(settings_damage(big), SettingsDamage::none);
    // "+ 2" cuts after "sa" in the last item's string.
    const auto in_string = big.rfind("say ") + 2;
    EXPECT_EQ(settings_damage(std::string_view(big).substr(0, in_string)),
              SettingsDamage::open_string);
}

class SettingsCheck : public ::testing::Test {
  protected:
    fs::path file(const std::string& path) const { return wtf / path; }
    void write(const std::string& path, const std::string& text) const {
        temp.write_file(file(path), text);
    }

    // The findings as "<path> <damage> <size now> <size then> <backup>", sorted.
    std::vector<std::string> findings() const {
        std::vector<std::string> lines;
        for (const auto& f : check_flavor_settings(client, backups)) {
            // Only the retail flavor exists here, so every finding must name it.
            EXPECT_EQ(f.flavor, "retail");
            lines.push_back(f.path + " " + std::string(damage_text(f.damage)) + " " +
                            std::to_string(f.size) + " " + std::to_string(f.sound_size) + " " +
                            f.sound_backup.filename().string() + " " + f.sound_date);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    TempDir temp;
    fs::path install = temp.make_folder("World of Warcraft");
    fs::path backups = temp.make_folder("Backups");
    fs::path wtf = install / "_retail_" / "WTF";
    // The lambda creates Interface/AddOns before the client is built. wtf and install are declared
    // earlier, so they are already set.
    WoWClient client = [this] {
        temp.make_folder(install / "_retail_" / "Interface" / "AddOns");
        return WoWClient(install / "_retail_", backups, "Linux");
    }();
};

TEST_F(SettingsCheck, FlagsDamagedFilesAgainstTheNewestSoundBackup) {
    const std::string account = "Account/ACC/SavedVariables/";
    const std::string character = "Account/ACC/Realm/Char/SavedVariables/";
    const std::string big = sound_file(40'000);
    const struct {
        std::string path;
        std::string before;  // in the backups
        std::string now;
        std::string finding;  // "" for none
    } cases[] = {
        {account + "Sound.lua", big, big, ""},
        {account + "Empty.lua", big, "", "is empty"},
        {account + "Skeleton.lua", big, "SkeletonDB = {\n}\n", "holds only empty tables"},
        {account + "InString.lua", big, big.substr(0, big.rfind("say ") + 2),
         "ends inside a string"},
        {account + "InLong.lua", big, big.substr(0, big.size() - 12), "ends inside a long string"},
        {account + "InComment.lua", big, big + "--[[ half", "ends inside a comment"},
        {character + "InTable.lua", big, big.substr(0, big.find("\n", big.size() / 2) + 1),
         "ends inside a table"},
        {account + "Shrunk.lua", big, sound_file(9'000), "shrank to less than a quarter"},
        {account + "SmallShrunk.lua", sound_file(12'000), sound_file(1'000), ""},
        {account + "Quarter.lua", big, sound_file(big.size() / 4 + 200), ""},
        {account + "Reordered.lua", big, reordered(big), ""},
        {account + "Crlf.lua", with_crlf(big), with_crlf(big) + "\r\n", ""},
        {account + "NeverSound.lua", "NeverSoundDB = {}\n", "NeverSoundDB = {}\n", ""},
        {account + "New.lua", "", "NewDB = {}\n", ""},
    };
    for (const auto& c : cases) {
        // Every file gets its backup content except New.lua, which must be missing from the
        // backup.
        if (!c.before.empty() || c.path.find("New") == std::string::npos) {
            write(c.path, c.before);
        }
    }
    // An empty .bak file is never reported, though an empty .lua file is.
    write("Account/ACC/SavedVariables/Old.lua.bak", "");
    write("Config.wtf", "SET a 1\n");
    ASSERT_TRUE(client.backup_wtf(local(2026, 12, 15)));
    EXPECT_TRUE(findings().empty()) << "nothing changed since the backup";

    std::vector<std::string> expected;
    for (const auto& c : cases) {
        write(c.path, c.now);
        if (!c.finding.empty()) {
            // Sizes are the lengths of the current and backed-up text. The archive is the one from
            // the 15th, and its date reads dd.mm.yyyy.
            expected.push_back(c.path + " " + c.finding + " " + std::to_string(c.now.size()) + " " +
                               std::to_string(c.before.size()) + " retail_151226.zip 15.12.2026");
        }
    }
    // The damaged files are archived the next day: the sound copies stay the ones of the 15th.
    ASSERT_TRUE(client.backup_wtf(local(2026, 12, 16)));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(findings(), expected);
}

TEST_F(SettingsCheck, NamesAccountAndCharacterAndPassesOverAnUnreadableBackup) {
    const std::string path = "Account/ACC/Realm One/Char/SavedVariables/Quelm.lua";
    write(path, sound_file(2000));
    ASSERT_TRUE(client.backup_wtf(local(2026, 12, 15)));
    // A newer archive that cannot be read. The check must pass over it with a warning and use the
    // 15th's.
    temp.write_file(backups / "retail_161226.zip", "not a zip");
    // Cut inside an open table.
    write(path, "QuelmDB = {");
    const LogCapture log(temp.path() / "log.txt");
    const auto found = check_flavor_settings(client, backups);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].account(), "ACC");
    EXPECT_EQ(found[0].realm(), "Realm One");
    EXPECT_EQ(found[0].character(), "Char");
    EXPECT_EQ(found[0].addon(), "Quelm");
    EXPECT_EQ(found[0].sound_backup, backups / "retail_151226.zip");
    EXPECT_TRUE(log.contains("WARNING", "retail_161226.zip")) << log.text();
}

// 120 days of one start a day from 1 January 2025 (a Wednesday): the archives each flavor keeps.
TEST_F(SettingsCheck, RotationKeepsWeeksAndMonthsAndTheSoundCopy) {
    temp.make_folder(install / "_classic_" / "Interface" / "AddOns");
    temp.make_folder(install / "_classic_era_" / "Interface" / "AddOns");
    WoWClient retail(install / "_retail_", backups, "Linux");
    WoWClient classic(install / "_classic_", backups, "Linux");
    // KeepOlderBackups off: seven only, and the sound copy.
    WoWClient classic_era(install / "_classic_era_", backups, "Linux");
    retail.keep_older_backups = classic.keep_older_backups = true;
    // Only Classic and Classic Era get a SavedVariables file; its damage on day 40 is what makes
    // them keep extra archives.
    const auto saved = install / "_classic_" / "WTF" / "Account" / "A" / "SavedVariables";
    const auto era_saved = install / "_classic_era_" / "WTF" / "Account" / "A" / "SavedVariables";
    temp.write_file(saved / "Tavro.lua", sound_file(20'000));
    temp.write_file(era_saved / "Tavro.lua", sound_file(20'000));

    // For the days given, the retail stamps (ddmmyy, oldest first) expected after that day's
    // backup: the last seven days, then weekly and monthly ones, capped at 14 below.
    const std::map<int, std::string> by_rule = {
        {6, "010125 020125 030125 040125 050125 060125 070125"},
        {13, "010125 060125 080125 090125 100125 110125 120125 130125 140125"},
        {30, "010125 060125 130125 200125 250125 260125 270125 280125 290125 300125 310125"},
        {45,
         "010125 200125 270125 010225 030225 090225 100225 110225 120225 130225 140225 "
         "150225"},
        {60,
         "010125 010225 030225 100225 170225 240225 250225 260225 270225 280225 010325 "
         "020325"},
        {90,
         "010225 010325 100325 170325 240325 260325 270325 280325 290325 300325 310325 "
         "010425"},
        {119,
         "010225 010325 010425 070425 140425 210425 240425 250425 260425 270425 280425 "
         "290425 300425"},
    };
    // Classic's file is cut (Classic Era's emptied) after the backup of 10 February: that archive
    // holds the sound copy.
    const std::map<int, std::string> with_sound = {
        {90,
         "010225 100225 010325 100325 170325 240325 260325 270325 280325 290325 300325 310325 "
         "010425"},
        {119,
         "010225 100225 010325 010425 070425 140425 210425 240425 250425 260425 270425 280425 "
         "290425 300425"},
    };
    // The last 10 characters of a name are "ddmmyy.zip", so the 6 taken are the stamp. Sorting
    // compares yymmdd, so "100225" sorts as "250210".
    const auto kept = [&](const std::string& flavor) {
        std::vector<std::string> stamps;
        for (const auto& entry : fs::directory_iterator(backups)) {
            const auto name = entry.path().filename().string();
            if (backup_day(name, flavor)) {
                stamps.push_back(name.substr(name.size() - 10, 6));
            }
        }
        std::sort(stamps.begin(), stamps.end(), [](const std::string& a, const std::string& b) {
            return a.substr(4) + a.substr(2, 2) + a.substr(0, 2) <
                   b.substr(4) + b.substr(2, 2) + b.substr(0, 2);
        });
        std::string joined;
        for (const auto& stamp : stamps) {
            joined += (joined.empty() ? "" : " ") + stamp;
        }
        return joined;
    };
    const LogCapture log(temp.path() / "log.txt");
    // Day 0 is 1 January and day 119 is 30 April.
    for (int day = 0; day < 120; ++day) {
        const auto now = local(2025, 1, 1 + day);
        retail.backup_thread(now);
        classic.backup_thread(now);
        classic_era.backup_thread(now);
        // Day 40 is 10 February. The write follows that day's backups, so 100225 holds the last
        // sound copy.
        if (day == 40) {
            temp.write_file(saved / "Tavro.lua", "TavroDB = {\n\t[\"a");
            temp.write_file(era_saved / "Tavro.lua", "");
        }
        const auto retail_kept = kept("retail");
        // Counting spaces plus one gives the number of archives.
        EXPECT_LE(std::count(retail_kept.begin(), retail_kept.end(), ' ') + 1, 14);
        if (const auto rule = by_rule.find(day); rule != by_rule.end()) {
            EXPECT_EQ(retail_kept, rule->second) << "day " << day;
            const auto sound = with_sound.find(day);
            // Classic keeps what retail keeps, plus 100225 once rotation would otherwise drop it.
            EXPECT_EQ(kept("classic"), sound != with_sound.end() ? sound->second : rule->second)
                << "day " << day;
        }
    }
    EXPECT_TRUE(log.contains("INFO", "Keeping the backup classic_100225.zip past its days"))
        << log.text();
    // Without keeping older backups: the seven latest days and the sound copy of 10 February.
    EXPECT_EQ(kept("classic_era"), "100225 240425 250425 260425 270425 280425 290425 300425");

    // The list names why each stays, newest first.
    std::string kinds;
    // Listed newest first, with the reason each archive is kept as of 30 April.
    for (const auto& listing : list_backups(backups, "classic", local(2025, 4, 30))) {
        kinds += listing.stamp + " " + listing.kind + "\n";
    }
    EXPECT_EQ(kinds,
              "300425 daily\n290425 daily\n280425 daily\n270425 daily\n260425 daily\n"
              "250425 daily\n240425 daily\n210425 weekly\n140425 weekly\n070425 weekly\n"
              "010425 monthly\n010325 monthly\n100225 older\n010225 monthly\n");
}

}  // namespace
