/*
 * Manages the start-with-system and applications-menu entries for each operating system.
 * start_entry and menu_entry build a fresh entry from the options on every call, so each query
 * reads the entry's current state and nothing is cached. change turns an entry on or off according
 * to its state and refuses to overwrite a foreign one. guarded turns unexpected exceptions into
 * SystemEntryError messages that name the failed action.
 */
#include "core/system_entries.h"

#include <exception>

#include "base/log.h"
#include "core/system_entry.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Runs `step`; a failure other than a SystemEntryError becomes one that says `what` failed.
template <typename Step>
auto guarded(const std::string& what, Step step) {
    try {
        // A SystemEntryError passes through unchanged, so its message is not wrapped twice.
        return step();
    } catch (const SystemEntryError&) {
        throw;
    } catch (const std::exception& failure) {
        throw SystemEntryError("Quelm Client could not " + what + ": " + failure.what() + ".");
    }
}

std::string where(const SystemEntry& entry) {
    return entry.name() + " (" + entry.place() + ")";
}

SystemEntry::State state_of(const SystemEntry& entry, const fs::path& executable,
                            std::string_view icon) {
    return guarded("read " + where(entry), [&] { return entry.state(executable, icon); });
}

bool ours(const SystemEntry* entry) {
    if (entry == nullptr) {
        return false;
    }
    try {
        // An entry is ours when it is current or stale and not disabled. Any read failure is
        // logged and counts as not ours, so these queries never throw a std::exception.
        const auto state = entry->state({}, {});
        return (state == SystemEntry::State::current || state == SystemEntry::State::stale) &&
               !entry->disabled();
    } catch (const std::exception& failure) {
        qlog::warning("Cannot read " + where(*entry) + ": " + failure.what());
        return false;
    }
}

void write(SystemEntry& entry, const fs::path& executable, std::string_view icon,
           const std::string& done) {
    guarded("write " + where(entry), [&] { entry.write(executable, icon); });
    qlog::info(done + " " + entry.name() + " for " + platform::path_to_utf8(executable) + ": " +
               entry.place());
}

void change(SystemEntry& entry, bool on, const fs::path& executable, std::string_view icon) {
    const auto state = state_of(entry, executable, icon);
    if (on) {
        if (state == SystemEntry::State::foreign) {
            throw SystemEntryError("Quelm Client found " + entry.place() + " in the place of " +
                                   entry.name() +
                                   ", made by another program or by hand, and left "
                                   "it as it is: remove it to let Quelm Client make its own.");
        }
        // A current but disabled entry is rewritten as well. The log says "Added" only when the
        // entry was absent.
        if (state != SystemEntry::State::current || entry.disabled()) {
            write(entry, executable, icon,
                  state == SystemEntry::State::absent ? "Added" : "Updated");
        }
    } else if (state == SystemEntry::State::current || state == SystemEntry::State::stale) {
        // Turning off removes only current or stale entries; absent and foreign ones are left
        // alone.
        guarded("remove " + where(entry), [&] { entry.remove(); });
        qlog::info("Removed " + entry.name() + ": " + entry.place());
    }
}

}  // namespace

std::unique_ptr<SystemEntry> start_entry(const SystemEntryOptions& options) {
    if (options.os == "Windows") {
        return windows_start_entry();
    }
    // Any system other than Windows and Darwin gets the Linux entry.
    return options.os == "Darwin" ? macos_start_entry(options) : linux_start_entry(options);
}

std::unique_ptr<SystemEntry> menu_entry(const SystemEntryOptions& options) {
    if (options.os == "Windows") {
        return windows_menu_entry();
    }
    // macOS has no menu entry; the null result makes has_applications_menu false.
    return options.os == "Darwin" ? nullptr : linux_menu_entry(options);
}

SystemEntryOptions SystemEntryOptions::production() {
    return {platform::os_name(), platform::home_dir(),
            [](const std::string& name) { return platform::env(name.c_str()); }};
}

SystemEntries::SystemEntries(SystemEntryOptions options) : options_(std::move(options)) {}

bool SystemEntries::starts_with_system() const {
    return ours(start_entry(options_).get());
}

void SystemEntries::set_start_with_system(bool on, const fs::path& executable) {
    change(*start_entry(options_), on, executable, {});
}

bool SystemEntries::has_applications_menu() const {
    return menu_entry(options_) != nullptr;
}

bool SystemEntries::in_applications_menu() const {
    return ours(menu_entry(options_).get());
}

void SystemEntries::set_in_applications_menu(bool on, const fs::path& executable,
                                             std::string_view icon_png) {
    const auto entry = menu_entry(options_);
    // With no entry, switching off does nothing and switching on throws.
    if (entry) {
        change(*entry, on, executable, icon_png);
    } else if (on) {
        throw SystemEntryError(
            "macOS lists the programs of the Applications folder by itself: move Quelm Client "
            "there to find it in Launchpad.");
    }
}

bool SystemEntries::repair(const fs::path& executable, std::string_view icon_png) {
    bool repaired = false;
    std::exception_ptr first_failure;
    // Both entries are tried; a null menu entry on macOS is skipped by the check below.
    for (const auto& entry : {start_entry(options_), menu_entry(options_)}) {
        try {
            // Only stale entries are rewritten; absent, foreign and current ones are left as they
            // are.
            if (entry && state_of(*entry, executable, icon_png) == SystemEntry::State::stale) {
                write(*entry, executable, icon_png, "Updated");
                repaired = true;
            }
        } catch (const SystemEntryError&) {
            // The other entry is still repaired.
            first_failure = first_failure ? first_failure : std::current_exception();
        }
    }
    // The first SystemEntryError is rethrown only after both entries have been tried, so repaired
    // is not returned in that case. Other exceptions propagate at once.
    if (first_failure) {
        std::rethrow_exception(first_failure);
    }
    return repaired;
}
