/*
 * Queues file steps, then writes them as a text journal into the staging folder before touching
 * anything. Before each step, its index is appended to a separate progress file and synced. A
 * failure before the last step starts undo, which walks the begun steps backwards, reverses each
 * one found made, and throws ReplacementError or IncompleteRestoreError. On a later start, read()
 * rebuilds the steps and the begun count from both files and rejects anything malformed or
 * pointing outside the folder above the staging folder. check_before_undo guards that undo against
 * links and against taking the running program away. Every path in the journal is stored relative
 * to that folder.
 */
#include "journal/swap_journal.h"

#include "base/file_io.h"
#include "journal/stop_point.h"
#include "platform/path_kind.h"
#include "platform/platform.h"
#include "platform/untrusted_files.h"

#include <charconv>
#include <fstream>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// read() demands this exact first line, so a file of any other format is rejected before steps are
// parsed.
constexpr std::string_view header = "quelm-update-journal 1\n";

std::string describe(const fs::path& path) {
    return platform::path_to_utf8(path);
}

// These names are what read() matches; make_folder is spelled "folder".
const char* kind_name(SwapStep::Kind kind) {
    switch (kind) {
        case SwapStep::Kind::move:
            return "move";
        case SwapStep::Kind::link:
            return "link";
        case SwapStep::Kind::make_folder:
            return "folder";
    }
    return "";
}

// A path below the program folder, written with its length so that any name can be read back.
void put_path(std::string& text, const fs::path& path, const fs::path& base) {
    // With base "/app" and path "/app/addons/x", this appends " 8:addons/x". The length prefix
    // lets a name hold spaces or newlines.
    const std::string relative = describe(path.lexically_relative(base));
    text += ' ';
    text += std::to_string(relative.size());
    text += ':';
    text += relative;
}

// Reads what put_path and the step names wrote, from the start of `text`.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool at_end() const { return text_.empty(); }
    void expect(std::string_view word) {
        if (!text_.starts_with(word)) {
            throw JournalError("the journal is cut short or damaged");
        }
        text_.remove_prefix(word.size());
    }
    // Stops before the next space or newline and leaves that delimiter for the following expect or
    // path to consume.
    std::string word() {
        const auto end = text_.find_first_of(" \n");
        if (end == std::string_view::npos) {
            throw JournalError("the journal is cut short");
        }
        std::string word(text_.substr(0, end));
        text_.remove_prefix(end);
        return word;
    }
    // A path relative to `base`, which must stay below it.
    fs::path path(const fs::path& base) {
        expect(" ");
        std::size_t size = 0;
        // For " 8:addons/x", this gives size 8 and one digit. The checks demand at least one
        // digit, a ':' right after the digits, and at least size bytes after the ':'.
        const auto [end, error] = std::from_chars(text_.data(), text_.data() + text_.size(), size);
        const auto digits = static_cast<std::size_t>(end - text_.data());
        if (error != std::errc() || digits == 0 || digits >= text_.size() || *end != ':' ||
            text_.size() - digits - 1 < size) {
            throw JournalError("the journal is cut short or damaged");
        }
        const fs::path relative = platform::path_from_utf8(text_.substr(digits + 1, size));
        text_.remove_prefix(digits + 1 + size);
        // Rejecting empty, rooted and filename-less paths, together with the loop below, makes
        // base / relative always name an entry strictly below base.
        if (relative.empty() || relative.has_root_path() || !relative.has_filename()) {
            throw JournalError("the journal names a path outside the program folder");
        }
        for (const auto& part : relative) {
            // "." would name the program folder itself.
            if (part == ".." || part == ".") {
                throw JournalError("the journal names a path outside the program folder");
            }
        }
        return base / relative;
    }

  private:
    std::string_view text_;
};

// A file of the journal, which anyone able to write beside it may have put there.
std::string read_capped(const fs::path& file) {
    try {
        // A file over the cap arrives here as file_too_large and a non-regular file as
        // invalid_argument, and both become JournalError. Other system errors pass on to read(),
        // which converts them too.
        return platform::read_regular_file(file, SwapJournal::most_bytes);
    } catch (const std::system_error& failure) {
        if (failure.code() == std::errc::file_too_large) {
            throw JournalError(describe(file) + " is larger than any journal the program writes");
        }
        if (failure.code() == std::errc::invalid_argument) {
            throw JournalError(describe(file) + " is no regular file");
        }
        throw;
    }
}

// Whether removing `path`, or moving it away, takes `program` with it: `path` is a folder that
// holds it, or the program's own name. Told by the files themselves where names may differ in
// case; a hard link of the program under another name may go.
bool takes_away(const fs::path& path, const fs::path& program) {
    // Comparison is by file identity, so another spelling of the same folder still matches. A link
    // itself never counts, because removing or moving a link leaves what it points to.
    const auto identity = platform::file_identity(path);
    if (!identity || platform::is_link(path)) {
        return false;
    }
    // Walks every ancestor of the program and stops at the root, whose parent_path is itself.
    for (fs::path at = program.parent_path(); !at.empty(); at = at.parent_path()) {
        if (platform::file_identity(at) == identity) {
            return true;
        }
        if (at == at.parent_path()) {
            break;
        }
    }
    const auto folded = [](const fs::path& name) {
        std::string text = platform::path_to_utf8(name.filename());
        for (char& c : text) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        return text;
    };
    // Otherwise `path` takes the program only if it is the same file, in the same folder, under
    // the same name up to ASCII case.
    return platform::file_identity(program) == identity &&
           platform::file_identity(program.parent_path()) ==
               platform::file_identity(path.parent_path()) &&
           folded(program) == folded(path);
}

}  // namespace

SwapJournal::SwapJournal(fs::path staging, MoveFile move)
    : staging_(std::move(staging)), move_(std::move(move)) {}

fs::path SwapJournal::file_in(const fs::path& staging) {
    return staging / "journal";
}

// The numbers of the steps begun, one a line.
fs::path SwapJournal::progress_in(const fs::path& staging) {
    return staging / "progress";
}

void SwapJournal::move(const fs::path& from, const fs::path& to) {
    steps_.push_back({SwapStep::Kind::move, from, to});
}

void SwapJournal::link(const fs::path& from, const fs::path& to) {
    steps_.push_back({SwapStep::Kind::link, from, to});
}

void SwapJournal::make_folder(const fs::path& folder) {
    steps_.push_back({SwapStep::Kind::make_folder, {}, folder});
}

// read() requires the closing "end" line, which is how it tells a whole journal from one cut
// short.
std::string SwapJournal::text() const {
    const fs::path base = staging_.parent_path();
    std::string text(header);
    for (const auto& step : steps_) {
        text += kind_name(step.kind);
        if (step.kind != SwapStep::Kind::make_folder) {
            put_path(text, step.from, base);
        }
        put_path(text, step.to, base);
        text += "\n";
    }
    return text + "end\n";
}

// The old progress file is removed before the new journal is written, so a leftover count is never
// applied to the new steps. The sync makes the journal durable before any step runs.
void SwapJournal::write() const {
    const std::string text = this->text();
    swap_stop_point();
    fs::remove(progress_in(staging_));
    file_io::write_atomically(file_in(staging_), text);
    swap_stop_point();
    platform::sync_to_disk(staging_);
}

// The index is on disk before its step starts, so after a kill every recorded index except
// possibly the last belongs to a step that was made. Checking the stream after close also catches
// a failed buffered write.
void SwapJournal::record(std::size_t step) const {
    const fs::path progress = progress_in(staging_);
    swap_stop_point();
    {
        std::ofstream out(progress, std::ios::binary | std::ios::app);
        out << step << '\n';
        out.close();
        if (!out) {
            throw std::system_error(std::make_error_code(std::errc::io_error),
                                    "cannot write " + describe(progress));
        }
    }
    swap_stop_point();
    platform::sync_to_disk(progress);
}

void SwapJournal::make(const SwapStep& step) const {
    switch (step.kind) {
        case SwapStep::Kind::move:
            move_(step.from, step.to);
            return;
        case SwapStep::Kind::make_folder:
            // The throwing overload is used so that a failure reaches the catch in run().
            fs::create_directory(step.to);
            return;
        case SwapStep::Kind::link: {
            std::error_code error;
            // A hard link copies no data. Any error, for example on a file system without links,
            // falls back to the copy below.
            fs::create_hard_link(step.from, step.to, error);
            if (!error) {
                return;
            }
            // The copy takes its name only when it is whole.
            const fs::path copy = staging_ / "copy";
            fs::copy_file(step.from, copy, fs::copy_options::overwrite_existing);
            platform::sync_to_disk(copy);
            fs::rename(copy, step.to);
            return;
        }
    }
}

// A move from a/x to b/x counts as made once a/x is gone, even if b/x is missing too. A link or
// folder counts as made once its target exists.
bool SwapJournal::made(const SwapStep& step) const {
    return step.kind == SwapStep::Kind::move ? !platform::exists_as_name(step.from)
                                             : platform::exists_as_name(step.to);
}

void SwapJournal::run() {
    write();
    for (std::size_t at = 0; at < steps_.size(); ++at) {
        record(at);
        // begun_ is raised before make, so if the step throws partway, undo still considers it
        // possibly made.
        begun_ = at + 1;
        swap_stop_point();
        try {
            make(steps_[at]);
        } catch (const std::exception& failure) {
            // A last move reported as failed that was made anyway: the new program is in place.
            if (at + 1 == steps_.size() && made(steps_[at])) {
                break;
            }
            // fail always throws, so the loop never goes on past a failed step.
            fail(failure.what());
        }
    }
    swap_stop_point();
    // The update is made; a folder that cannot be synced only risks what a power loss risks.
    try {
        platform::sync_to_disk(staging_.parent_path());
    } catch (const std::system_error&) {
    }
}

// With reason "disk full", the message reads "disk full; the previous program was put back", while
// reason() stays "disk full".
void SwapJournal::fail(const std::string& reason) const {
    const auto failures = undo();
    if (failures.empty()) {
        throw ReplacementError(reason + "; " + previous_ + " was put back", reason);
    }
    std::string text = reason + "; " + previous_ + " could not be put back whole (";
    for (std::size_t at = 0; at < failures.size(); ++at) {
        text += (at == 0 ? "" : "; ") + failures[at];
    }
    throw IncompleteRestoreError(text + "); the files set aside are kept in " + describe(staging_),
                                 reason);
}

std::vector<std::string> SwapJournal::undo() const {
    std::vector<std::string> failures;
    const auto note = [&](const fs::path& path, const std::string& why) {
        failures.push_back(describe(path) + ": " + why);
    };
    // The condition `at-- > 0` visits begun_-1 down to 0 without wrapping the unsigned index.
    for (std::size_t at = begun_; at-- > 0;) {
        const SwapStep& step = steps_[at];
        // A step was recorded only once the one before it had been made.
        const bool surely_made = at + 1 < begun_;
        if (!surely_made && !made(step)) {
            continue;
        }
        std::error_code error;
        if (step.kind != SwapStep::Kind::move) {
            // Removing a missing entry returns false without an error, so only real failures, such
            // as a folder that is not empty, are noted.
            if (!fs::remove(step.to, error) && error) {
                note(step.to, error.message());
            }
        } else if (!platform::exists_as_name(step.to)) {
            note(step.from, "it is no longer at " + describe(step.to));
        } else if (platform::exists_as_name(step.from)) {
            note(step.from, "something else took its place; it is kept at " + describe(step.to));
        } else {
            try {
                move_(step.to, step.from);
            } catch (const std::exception& failure) {
                note(step.from, failure.what());
            }
        }
    }
    return failures;
}

void SwapJournal::check_before_undo(const fs::path& program) const {
    const fs::path base = staging_.parent_path();
    for (std::size_t at = 0; at < steps_.size(); ++at) {
        const SwapStep& step = steps_[at];
        // Both paths of every step are checked, begun or not, and the empty `from` of make_folder
        // is skipped.
        for (const fs::path* path : {&step.from, &step.to}) {
            if (!path->empty() && !platform::reached_without_links(base, *path)) {
                throw JournalError("the journal names a path through a link: " + describe(*path));
            }
        }
        // The undo removes a link or folder made, and moves a moved file away from where it went;
        // it passes over the steps not begun and the last one begun when it was not made.
        const bool undone = at + 1 < begun_ || (at + 1 == begun_ && made(step));
        if (undone && takes_away(step.to, program)) {
            throw JournalError("the journal would remove or move away the program " +
                               describe(program));
        }
    }
}

bool SwapJournal::completed() const {
    // An empty journal never counts as completed.
    return !steps_.empty() && begun_ == steps_.size() && made(steps_.back());
}

SwapJournal SwapJournal::read(const fs::path& staging, MoveFile move) {
    SwapJournal journal(staging, std::move(move));
    const fs::path base = staging.parent_path();
    std::string text;
    try {
        // A missing file or any other system error becomes JournalError, so callers handle a
        // single type.
        text = read_capped(file_in(staging));
    } catch (const std::system_error& failure) {
        throw JournalError(failure.what());
    }
    Reader reader(text);
    reader.expect(header);
    for (;;) {
        const std::string kind = reader.word();
        if (kind == "end") {
            reader.expect("\n");
            break;
        }
        if (kind == "move" || kind == "link") {
            fs::path from = reader.path(base);
            journal.steps_.push_back({kind == "move" ? SwapStep::Kind::move : SwapStep::Kind::link,
                                      std::move(from), reader.path(base)});
        } else if (kind == "folder") {
            journal.make_folder(reader.path(base));
        } else {
            throw JournalError("the journal names an unknown step \"" + kind + "\"");
        }
        // Every step line ends in one newline. After "end", exactly one newline must follow and
        // then nothing.
        reader.expect("\n");
    }
    if (!reader.at_end()) {
        throw JournalError("the journal goes on after its end");
    }
    // A number cut short by the kill that ended the update was not followed by its step.
    std::string progress;
    if (platform::exists_as_name(progress_in(staging))) {
        try {
            progress = read_capped(progress_in(staging));
        } catch (const std::system_error& failure) {
            throw JournalError(failure.what());
        }
    }
    // Each complete line must equal the next expected index, so "0\n1\n" gives begun_ 2. A last
    // line without a newline is ignored, and an index out of order or past the last step throws.
    for (std::size_t start = 0, end; (end = progress.find('\n', start)) != std::string::npos;
         start = end + 1) {
        if (progress.substr(start, end - start) != std::to_string(journal.begun_) ||
            journal.begun_ >= journal.steps_.size()) {
            throw JournalError("the record of the steps made is damaged");
        }
        ++journal.begun_;
    }
    return journal;
}
