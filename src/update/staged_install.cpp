#include "update/staged_install.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "journal/swap_journal.h"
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

// The moves that must not fail for another program's sake come first; the running executable
// goes last, immediately followed by the new one, so that the path is without an executable only
// between those two renames.
void plan_steps(const Plan& plan, const fs::path& aside, const ReplacementTarget& target,
                SwapJournal& journal) {
    int count = 0;
    const auto next_aside = [&] { return aside / std::to_string(count++); };
    const fs::path leftover = leftover_path(target.executable);
    // A leftover still in use was not deleted at start; it is kept until the update is whole.
    if (platform::exists_as_name(leftover)) {
        journal.move(leftover, next_aside());
    }
    for (const auto& file : plan.replaced) {
        journal.move(file, next_aside());
    }
    for (const auto& folder : plan.folders) {
        journal.make_folder(folder);
    }
    for (const auto& [file, place] : plan.files) {
        journal.move(file, place);
    }
    journal.move(target.executable, leftover);
    journal.move(plan.new_executable, target.executable);
}

}  // namespace

void install_staged(const fs::path& staging, const ReplacementTarget& target) {
    const fs::path staged = staging / "new";
    const fs::path aside = staging / "old";
    const Plan plan = Planner(staged, aside, target).plan();
    if (target.check) {
        target.check(plan.new_executable, staging);
    }
    fs::create_directory(aside);
    SwapJournal journal(staging, target.move);
    plan_steps(plan, aside, target, journal);
    journal.run();
}
