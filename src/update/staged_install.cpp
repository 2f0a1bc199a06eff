#include "update/staged_install.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/path_kind.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::string describe(const fs::path& path) {
    return platform::path_to_utf8(path);
}

// Names compared as Windows compares them, so that no spelling slips past on either system.
std::string folded(const fs::path& name) {
    std::string text = platform::path_to_utf8(name);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<fs::path> sorted_entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// What goes where, worked out before anything moves.
struct Plan {
    fs::path new_executable;                           // inside the staged folder
    std::vector<fs::path> replaced;                    // program files that new ones replace
    std::vector<fs::path> folders;                     // to make, each after the one above it
    std::vector<std::pair<fs::path, fs::path>> files;  // staged file, its place
};

class Planner {
  public:
    Planner(const fs::path& staged, const fs::path& aside, const ReplacementTarget& target)
        : staged_(staged), target_(target) {
        reserved_.push_back(folded(leftover_path(target.executable).filename()));
        // The staging folder itself, when it lies inside the program folder.
        for (const auto& inner : {staged, aside}) {
            const fs::path relative = inner.lexically_relative(target.client_path);
            if (!relative.empty() && *relative.begin() != "..") {
                reserved_.push_back(folded(*relative.begin()));
            }
        }
    }

    Plan plan() {
        const fs::path fresh = staged_ / target_.executable.filename();
        if (fs::symlink_status(fresh).type() != fs::file_type::regular) {
            throw ReplacementError("the package holds no file \"" +
                                   describe(target_.executable.filename()) + "\" at its top level");
        }
        executable_identity_ = platform::file_identity(fresh);
        plan_.new_executable = fresh;
        plan_folder(staged_, target_.client_path, true);
        return std::move(plan_);
    }

  private:
    void plan_folder(const fs::path& from, const fs::path& into, bool into_exists) {
        const bool top = from == staged_;
        for (const auto& entry : sorted_entries(from)) {
            const fs::path place = into / entry.filename();
            if (top && std::find(reserved_.begin(), reserved_.end(), folded(entry.filename())) !=
                           reserved_.end()) {
                throw ReplacementError("the package holds \"" + describe(entry.filename()) +
                                       "\", a name the update itself uses");
            }
            const bool taken = into_exists && platform::exists_as_name(place);
            if (platform::is_real_folder(entry)) {
                if (!taken) {
                    plan_.folders.push_back(place);
                } else if (!platform::leads_to_folder(place)) {
                    throw ReplacementError("cannot put the folder " + describe(place) +
                                           " in place: a file of that name is there");
                }
                plan_folder(entry, place, taken);
                continue;
            }
            // On Windows the executable may be spelled otherwise in the package.
            if (top && executable_identity_ &&
                platform::file_identity(entry) == executable_identity_) {
                continue;
            }
            if (taken) {
                if (platform::leads_to_folder(place)) {
                    throw ReplacementError("cannot put the file " + describe(place) +
                                           " in place: a folder of that name is there");
                }
                plan_.replaced.push_back(place);
            }
            plan_.files.emplace_back(entry, place);
        }
    }

    const fs::path& staged_;
    const ReplacementTarget& target_;
    std::vector<std::string> reserved_;
    std::optional<platform::FileIdentity> executable_identity_;
    Plan plan_;
};

// Every change to the program folder, recorded before it is tried, so that undo() also covers a
// move that failed halfway.
class Journal {
  public:
    explicit Journal(const MoveFile& move) : move_(move) {}

    void set_aside(const fs::path& file, const fs::path& place) {
        set_aside_.emplace_back(file, place);
        move_(file, place);
    }
    void make_folder(const fs::path& folder) {
        fs::create_directory(folder);
        made_.push_back(folder);
    }
    void bring_in(const fs::path& file, const fs::path& place) {
        brought_.push_back(place);
        move_(file, place);
    }

    // Removes every new file and folder and moves every file set aside back, in the reverse
    // order; returns what could not be undone.
    std::vector<std::string> undo() const {
        std::vector<std::string> failures;
        const auto note = [&](const fs::path& path, const std::error_code& error) {
            failures.push_back(describe(path) + ": " + error.message());
        };
        std::error_code error;
        for (auto it = brought_.rbegin(); it != brought_.rend(); ++it) {
            if (platform::exists_as_name(*it) && !fs::remove(*it, error) && error) {
                note(*it, error);
            }
        }
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            if (!fs::remove(*it, error) && error) {
                note(*it, error);
            }
        }
        for (auto it = set_aside_.rbegin(); it != set_aside_.rend(); ++it) {
            if (platform::exists_as_name(it->second)) {
                fs::rename(it->second, it->first, error);
                if (error) {
                    note(it->first, error);
                }
            }
        }
        return failures;
    }

  private:
    const MoveFile& move_;
    std::vector<std::pair<fs::path, fs::path>> set_aside_;  // original place, where it went
    std::vector<fs::path> made_;
    std::vector<fs::path> brought_;
};

void apply(const Plan& plan, const fs::path& aside, const ReplacementTarget& target,
           Journal& journal) {
    int count = 0;
    const auto next_aside = [&] { return aside / std::to_string(count++); };
    const fs::path leftover = leftover_path(target.executable);
    // A leftover still in use was not deleted at start; it is kept until the update is whole.
    if (platform::exists_as_name(leftover)) {
        journal.set_aside(leftover, next_aside());
    }
    journal.set_aside(target.executable, leftover);
    for (const auto& file : plan.replaced) {
        journal.set_aside(file, next_aside());
    }
    for (const auto& folder : plan.folders) {
        journal.make_folder(folder);
    }
    journal.bring_in(plan.new_executable, target.executable);
    for (const auto& [file, place] : plan.files) {
        journal.bring_in(file, place);
    }
}

}  // namespace

void install_staged(const fs::path& staged, const fs::path& aside,
                    const ReplacementTarget& target) {
    const Plan plan = Planner(staged, aside, target).plan();
    Journal journal(target.move);
    try {
        apply(plan, aside, target, journal);
    } catch (const std::exception& failure) {
        std::string text = failure.what();
        const auto failures = journal.undo();
        if (failures.empty()) {
            throw ReplacementError(text + "; the previous program was put back");
        }
        text += "; the previous program could not be put back whole (";
        for (std::size_t at = 0; at < failures.size(); ++at) {
            text += (at == 0 ? "" : "; ") + failures[at];
        }
        throw IncompleteRestoreError(text + "); the files set aside are kept in " +
                                     describe(aside));
    }
}
