/*
 * Finds the SavedVariables files in one client's settings folder that look damaged, and pairs each
 * with the newest backup that holds an undamaged copy of it. saved_variables_files lists the
 * account-wide and per-character ".lua" files as "/"-separated paths below WTF. check_file reads
 * each file into one shared buffer, classifies it with settings_damage, and asks DailyBackups for
 * the backups' copies of the same path. DailyBackups opens the backups only once, on first use,
 * and indexes their SavedVariables entries. SettingsFinding's accessors split the stored path back
 * into account, realm, character and addon.
 */
#include "game/settings_check.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

#include "archive/backup_reader.h"
#include "archive/zip_time.h"
#include "base/log.h"
#include "game/backup_list.h"
#include "game/wow_client.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Splits on every '/' and keeps empty parts: "a//b" gives "a", "", "b", and an empty path gives
// one empty part, so back() always has an element.
std::vector<std::string> path_parts(const std::string& path) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool hidden(const fs::path& path) {
    return platform::path_to_utf8(path.filename()).starts_with(".");
}

// An error while opening or listing the folder ends the list early instead of throwing, so an
// unreadable folder counts as one with no subfolders.
std::vector<fs::path> folders_in(const fs::path& folder) {
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code type_error;
        if (!hidden(it->path()) && it->is_directory(type_error)) {
            folders.push_back(it->path());
        }
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

// The ".lua" files of a SavedVariables folder, as "<below>/SavedVariables/<name>".
void add_lua_files(const fs::path& folder, const std::string& below,
                   std::vector<std::string>& files) {
    std::error_code error;
    for (fs::directory_iterator it(folder / "SavedVariables", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = platform::path_to_utf8(it->path().filename());
        std::string lowered = name;
        // The name is lowered only so that ".LUA" matches as well as ".lua"; the name is stored as
        // it was found.
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::error_code type_error;
        if (!name.starts_with(".") && lowered.ends_with(".lua") &&
            it->is_regular_file(type_error)) {
            files.push_back(below + "/SavedVariables/" + name);
        }
    }
}

// The SavedVariables files of a settings folder, account-wide and per character, below it.
std::vector<std::string> saved_variables_files(const fs::path& wtf) {
    std::vector<std::string> files;
    for (const auto& account : folders_in(wtf / "Account")) {
        const std::string account_path = "Account/" + platform::path_to_utf8(account.filename());
        add_lua_files(account, account_path, files);
        for (const auto& realm : folders_in(account)) {
            // A folder named SavedVariables directly under the account holds the account-wide
            // files that were added above, so it is not treated as a realm.
            if (realm.filename() == "SavedVariables") {
                continue;
            }
            for (const auto& character : folders_in(realm)) {
                add_lua_files(character,
                              account_path + "/" + platform::path_to_utf8(realm.filename()) + "/" +
                                  platform::path_to_utf8(character.filename()),
                              files);
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The flavor's daily backups, newest first, their directories read once when first needed.
class DailyBackups {
  public:
    // Points into the DailyBackups that returned it. The pointers stay valid while that object
    // lives, because archives_ stops growing once load has run.
    struct Copy {
        const BackupListing* listing;
        const BackupReader* reader;
        const BackupReader::Entry* entry;
    };

    DailyBackups(const WoWClient& client, const fs::path& backups)
        : client_(client), backups_(backups) {}

    // The copies of `path` below WTF, newest backup first.
    std::vector<Copy> copies(const std::string& path) {
        load();
        std::vector<Copy> found;
        for (const auto& archive : archives_) {
            if (const auto entry = archive.entries.find(path); entry != archive.entries.end()) {
                found.push_back({&archive.listing, archive.reader.get(), entry->second});
            }
        }
        return found;
    }

  private:
    struct Archive {
        BackupListing listing;
        std::unique_ptr<BackupReader> reader;
        std::unordered_map<std::string, const BackupReader::Entry*> entries;
    };

    void load() {
        if (loaded_) {
            return;
        }
        loaded_ = true;
        const auto folder = platform::path_to_utf8(client_.wtf_path.parent_path().filename());
        for (auto& listing : list_backups(backups_, client_.client_flavor)) {
            // Listings marked before_restore are never offered as sound copies.
            if (listing.before_restore) {
                continue;
            }
            try {
                Archive archive{std::move(listing), nullptr, {}};
                archive.reader = BackupReader::open(archive.listing.path, folder, client_.os());
                for (const auto& entry : archive.reader->entries()) {
                    if (entry.path.find("/SavedVariables/") != std::string::npos) {
                        // The pointer is into the reader's entry list. The unique_ptr keeps the
                        // reader at one address, so moving the Archive into archives_ keeps the
                        // pointer valid.
                        archive.entries.emplace(entry.path, &entry);
                    }
                }
                archives_.push_back(std::move(archive));
            } catch (const std::exception& failure) {
                qlog::warning("The settings check passes over a backup: " +
                              std::string(failure.what()));
            }
        }
    }

    const WoWClient& client_;
    fs::path backups_;
    std::vector<Archive> archives_;
    bool loaded_ = false;
};

struct CurrentFile {
    std::uint64_t size = 0;
    std::time_t modified = 0;
};

bool same_state(const CurrentFile& current, const BackupReader::Entry& entry) {
    // Both times go through the zip's DOS form, so the current file's time has the same precision
    // as a stored entry. A copy with equal size and time is taken to be the current state again.
    return current.size == entry.size &&
           dos_time(storable_time(current.modified)) == dos_time(entry.modified);
}

bool sound_copy(const DailyBackups::Copy& copy) {
    try {
        return settings_damage(copy.reader->read(*copy.entry)) == SettingsDamage::none;
    } catch (const std::exception& failure) {
        qlog::warning(std::string("The settings check passes over a copy: ") + failure.what());
        return false;
    }
}

// The newest sound copy of another state than the current one, of at least `least` bytes.
std::optional<DailyBackups::Copy> newest_sound_copy(const std::vector<DailyBackups::Copy>& copies,
                                                    const CurrentFile& current,
                                                    std::uint64_t least) {
    for (const auto& copy : copies) {
        // The cheap checks on the entry come first, so that only the copies that pass them are
        // read and scanned by sound_copy.
        if (copy.entry->size >= least && !same_state(current, *copy.entry) && sound_copy(copy)) {
            return copy;
        }
    }
    return std::nullopt;
}

// Reads `file` into `text`, whose room is kept from file to file. False when it cannot be read.
bool read_into(const fs::path& file, std::string& text) {
    std::ifstream in(file, std::ios::binary);
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (!in || error) {
        return false;
    }
    // If file_size reported 100 bytes and only 80 remain, gcount is 80 and the text shrinks to 80.
    // If the file is now 120 bytes, the loop appends the other 20. Only bad() counts as failure,
    // because the last short read always sets eof and fail.
    text.resize(size);
    in.read(text.data(), static_cast<std::streamsize>(size));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // A file that grew meanwhile is read to its end.
    char more[1 << 16];
    while (in.read(more, sizeof more) || in.gcount() > 0) {
        text.append(more, static_cast<std::size_t>(in.gcount()));
    }
    return !in.bad();
}

std::optional<SettingsFinding> check_file(const fs::path& file, const std::string& path,
                                          DailyBackups& backups, std::string& text) {
    std::error_code error;
    CurrentFile current;
    current.modified = modification_time(file, error);
    if (!read_into(file, text)) {
        qlog::warning("The settings check cannot read " + platform::path_to_utf8(file));
        return std::nullopt;
    }
    current.size = text.size();
    SettingsDamage damage = settings_damage(text);
    std::optional<DailyBackups::Copy> sound;
    if (damage != SettingsDamage::none) {
        // A file that is already damaged takes any sound copy in a different state, whatever its
        // size.
        sound = newest_sound_copy(backups.copies(path), current, 0);
    } else {
        const auto copies = backups.copies(path);
        // Only a copy more than four times as large can make a shrink: none is read otherwise.
        const bool larger = std::any_of(copies.begin(), copies.end(), [&](const auto& copy) {
            return copy.entry->size >= shrink_checked_from && copy.entry->size / 4 > current.size;
        });
        if (larger) {
            // Only the newest sound copy of at least 16384 bytes is compared. Example: the file is
            // now 3000 bytes and that copy is 17000, so 17000/4 = 4250 > 3000 and the file counts
            // as shrunk. If the file were 5000 bytes, 4250 would not exceed it and there is no
            // finding, even when an older copy of 40000 bytes exists.
            sound = newest_sound_copy(copies, current, shrink_checked_from);
            if (sound && sound->entry->size / 4 > current.size) {
                damage = SettingsDamage::shrunk;
            }
        }
    }
    // A damaged file with no sound copy anywhere is no finding.
    if (damage == SettingsDamage::none || !sound) {
        return std::nullopt;
    }
    SettingsFinding finding;
    finding.path = path;
    finding.damage = damage;
    finding.size = current.size;
    finding.sound_size = sound->entry->size;
    finding.sound_backup = sound->listing->path;
    finding.sound_date = sound->listing->date;
    finding.sound_day = sound->listing->day;
    return finding;
}

}  // namespace

std::string SettingsFinding::account() const {
    const auto parts = path_parts(path);
    return parts.size() > 1 ? parts[1] : std::string();
}

std::string SettingsFinding::realm() const {
    const auto parts = path_parts(path);
    // A per-character path has six parts (Account/A/Realm/Char/SavedVariables/x.lua) and an
    // account-wide one has four, so more than five parts marks a character file.
    return parts.size() > 5 ? parts[2] : std::string();
}

std::string SettingsFinding::character() const {
    const auto parts = path_parts(path);
    return parts.size() > 5 ? parts[3] : std::string();
}

std::string SettingsFinding::addon() const {
    std::string name = path_parts(path).back();
    // Drops the last four characters, the ".lua" in any case that add_lua_files required:
    // "Foo.LUA" gives "Foo".
    return name.size() > 4 ? name.substr(0, name.size() - 4) : name;
}

std::vector<SettingsFinding> check_flavor_settings(const WoWClient& client,
                                                   const fs::path& backups) {
    std::vector<SettingsFinding> findings;
    // One DailyBackups per flavor, so each archive is opened at most once. One text buffer, whose
    // room carries over from file to file.
    DailyBackups archives(client, backups);
    std::string text;
    for (const auto& path : saved_variables_files(client.wtf_path)) {
        if (auto finding = check_file(client.wtf_path / platform::path_from_utf8(path), path,
                                      archives, text)) {
            finding->flavor = client.client_flavor;
            findings.push_back(std::move(*finding));
        }
    }
    return findings;
}

std::vector<std::string> sound_backup_names(const std::vector<SettingsFinding>& findings) {
    // A set, so that a backup named by several findings appears once, and the names come out
    // sorted.
    std::set<std::string> names;
    for (const auto& finding : findings) {
        names.insert(platform::path_to_utf8(finding.sound_backup.filename()));
    }
    return {names.begin(), names.end()};
}
