/*
 * Turns the arguments into a Command with parse, which accepts each option only with its exact
 * arguments, and answers --help and --version before anything else is built. Every other command
 * gets an HttpClient, dialogs that write to `err`, and a QuelmClient marked as run from the
 * command line. Then the stored game path is checked and set, the flavors are read and interrupted
 * swaps are recovered, in that order, before the command is dispatched. --update and
 * --check-settings hand their work to run_update and check_settings, --list-backups only reads,
 * and --restore runs under the change lock; any exception left over becomes status 1, logged and
 * printed.
 */
#include "core/command_line.h"

#include <chrono>
#include <cstdio>
#include <ostream>

#include "base/dialogs.h"
#include "base/log.h"
#include "base/program_version.h"
#include "core/certificate_setting.h"
#include "core/http_client.h"
#include "core/settings_guard.h"
#include "core/update_command.h"
#include "game/backup_list.h"
#include "game/restore_failure.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// What parse_clients would show in a box goes to the terminal; nothing is asked.
class TerminalDialogs : public Dialogs {
  public:
    explicit TerminalDialogs(std::ostream& err) : err_(err) {}
    // With no window to ask in, a folder choice comes back empty and every yes-or-no question is
    // answered no; only errors reach the user, one line each on `err`.
    std::string choose_folder(const std::string&, const std::string&) override { return {}; }
    bool ask_yes_no(const std::string&) override { return false; }
    void show_error(const std::string& text) override { err_ << text << '\n'; }

  private:
    std::ostream& err_;
};

// A parsed command: kind starts as help, so a bare --help needs no change. An empty flavor means
// every flavor (--list-backups alone), and an empty `only` means the whole WTF folder.
struct Command {
    enum class Kind { help, version, update, list, restore, check } kind = Kind::help;
    bool quiet = false;
    std::string flavor;
    std::string backup;
    std::string only;
};

// Whether `first` is one of the options, whatever follows it.
bool is_option(const std::string& first) {
    // Lets run_command_line tell a known option given the wrong arguments, which gets only the
    // usage, from an unknown word, which gets an "Unknown option" line first: "--restore retail"
    // is known, "--minimized" is not.
    for (const char* option : {"--help", "-h", "--version", "--update", "--list-backups",
                               "--restore", "--check-settings"}) {
        if (first == option) {
            return true;
        }
    }
    return false;
}

// Needs at least one argument (front), which run_command_line makes sure of. Each option is taken
// only with its exact count of arguments, and anything else gives nothing: "--update --quiet" sets
// quiet, while "--update -q" and "--version x" are not understood.
std::optional<Command> parse(const std::vector<std::string>& arguments) {
    Command command;
    const auto& first = arguments.front();
    if ((first == "--help" || first == "-h") && arguments.size() == 1) {
        return command;
    }
    if (first == "--version" && arguments.size() == 1) {
        command.kind = Command::Kind::version;
        return command;
    }
    if (first == "--check-settings" && arguments.size() == 1) {
        command.kind = Command::Kind::check;
        return command;
    }
    if (first == "--update" &&
        (arguments.size() == 1 || (arguments.size() == 2 && arguments[1] == "--quiet"))) {
        command.kind = Command::Kind::update;
        command.quiet = arguments.size() == 2;
        return command;
    }
    if (first == "--list-backups" && arguments.size() <= 2) {
        command.kind = Command::Kind::list;
        command.flavor = arguments.size() == 2 ? arguments[1] : "";
        // A flavor that starts with "-" is an option in the wrong place, so "--list-backups
        // --quiet" is refused rather than looked up as a flavor.
        return command.flavor.starts_with("-") ? std::nullopt : std::optional(command);
    }
    // Three words, or five with "--only" fourth; "--restore retail latest --only" (four words) is
    // refused, and so is an empty path after --only, since an empty `only` would mean the whole
    // WTF.
    if (first == "--restore" &&
        (arguments.size() == 3 || (arguments.size() == 5 && arguments[3] == "--only"))) {
        command.kind = Command::Kind::restore;
        command.flavor = arguments[1];
        command.backup = arguments[2];
        command.only = arguments.size() == 5 ? arguments[4] : "";
        if (command.flavor.starts_with("-") || command.backup.starts_with("-") ||
            (arguments.size() == 5 && command.only.empty())) {
            return std::nullopt;
        }
        return command;
    }
    return std::nullopt;
}

// The flavor's client: `name` is its folder's name or its flavor.
std::shared_ptr<WoWClient> client_named(const QuelmClient& core, const std::string& name) {
    // Returns the first client whose flavor folder (the parent of its WTF folder, such as
    // _retail_) or flavor name equals `name` exactly; nullptr when none does.
    for (const auto& client : core.wow_clients) {
        const auto folder = platform::path_to_utf8(client->wtf_path.parent_path().filename());
        if (name == folder || name == client->client_flavor) {
            return client;
        }
    }
    return nullptr;
}

// Pads `text` with spaces up to `width` bytes and never cuts it, so a longer value pushes the rest
// of its line to the right.
std::string column(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

void list(const WoWClient& client, std::ostream& out) {
    // One line per backup, in the order list_backups gives; a backup whose file count is unknown
    // shows "unreadable" in the last column.
    for (const auto& backup : list_backups(client.backup_path, client.client_flavor)) {
        out << column(client.client_flavor, 14) << column(backup.date, 12)
            << column(backup.name, 40) << column(backup.kind, 16)
            << column(shown_size(backup.size), 10)
            << (backup.files ? std::to_string(*backup.files) + " files" : "unreadable") << '\n';
    }
}

int check(const QuelmClient& core, const CommandLineHooks& hooks, std::ostream& out) {
    // The status is 0 with no findings and settings_damaged_status (4) with any, as the usage text
    // promises.
    const auto findings = check_settings(core.wow_clients, core.backup_dir, hooks.game_running);
    for (const auto& finding : findings) {
        out << finding_line(finding) << '\n';
    }
    if (findings.empty()) {
        out << "No addon's settings look damaged.\n";
        return 0;
    }
    out << "Restore a file from its backup in the window (Backups…) or with --restore <flavor> "
           "<backup> --only <path>.\n";
    return settings_damaged_status;
}

// The backup `wanted` names: "latest" (the newest daily backup), a date stamp (that day's daily
// backup) or a file name as the list shows it.
std::optional<BackupListing> find_backup(const WoWClient& client, const std::string& wanted) {
    // The first listing that fits wins: latest and a date stamp skip before-restore backups, while
    // a file name picks a backup of any kind.
    for (auto& backup : list_backups(client.backup_path, client.client_flavor)) {
        if ((wanted == "latest" && !backup.before_restore) ||
            (wanted == backup.stamp && !backup.before_restore) || wanted == backup.name) {
            return backup;
        }
    }
    return std::nullopt;
}

int restore(WoWClient& client, const Command& command, std::ostream& out, std::ostream& err) {
    // Runs with the change lock already taken by run_command_line. A RestoreFailure becomes its
    // message on `err` and status 1; other exceptions go up to run_command_line, which logs them
    // too.
    const auto backup = find_backup(client, command.backup);
    if (!backup) {
        err << "No backup \"" << command.backup << "\" of " << client.client_flavor
            << ": --list-backups " << client.client_flavor << " shows them.\n";
        return 1;
    }
    try {
        const auto outcome =
            client.restore_wtf(backup->path, command.only, std::chrono::system_clock::now());
        // An empty part means the whole WTF folder was restored; a count of 1 is written "1 file",
        // any other count "files".
        out << "Restored " << (outcome.part.empty() ? "WTF" : "WTF/" + outcome.part) << " of "
            << client.client_flavor << " from " << backup->name << " (" << outcome.files
            << (outcome.files == 1 ? " file" : " files") << ").\n";
        // `kept` names where the replaced files were saved; without it, nothing was replaced.
        // make_preferred shows the path with the system's separators.
        if (outcome.kept) {
            out << "The replaced files are kept in "
                << platform::path_to_utf8(fs::path(*outcome.kept).make_preferred()) << "\n";
        } else {
            out << "There were no files to replace.\n";
        }
        return 0;
    } catch (const RestoreFailure& failure) {
        err << failure.what() << '\n';
        return 1;
    }
}

#ifdef QUELM_PACKAGED
constexpr bool development_build = false;
#else
// Development builds can trust a local catalogue service's certificate.
constexpr bool development_build = true;
#endif

}  // namespace

std::string command_line_usage() {
    return "Usage: quelm-client [option]\n"
           "Without an option the window opens.\n"
           "  --minimized                    open the window in the notification area (or\n"
           "                                 minimized where there is none)\n"
           "  --update [--quiet]             bring Tavro and Quelm up to date in every flavor\n"
           "                                 where they are installed at an older version,\n"
           "                                 after the day's backups; a flavor whose game is\n"
           "                                 running is left as it is. Prints what changed;\n"
           "                                 with --quiet only failures. Exit status: 0 all\n"
           "                                 current, 1 a failure, 3 a flavor left because\n"
           "                                 the game was running (try again later).\n"
           "  --list-backups [<flavor>]      list the backups of the settings (WTF) of every\n"
           "                                 flavor, or of one: date, file, kind (daily, weekly,\n"
           "                                 monthly, before restore), size, files\n"
           "  --restore <flavor> <backup> [--only <path inside WTF>]\n"
           "                                 bring back the whole WTF folder, or one file or\n"
           "                                 folder of it, from <backup>: a date (DDMMYY), latest\n"
           "                                 or a file name as --list-backups shows it. What is\n"
           "                                 replaced is kept as a backup first.\n"
           "  --check-settings               look for addon settings (SavedVariables) that are\n"
           "                                 empty, cut short or shrunk against the backups,\n"
           "                                 one line each; a flavor whose game is running is\n"
           "                                 not checked. Exit status: 0 none, 4 some.\n"
           "  --version                      show the program's version\n"
           "  --help                         show this text\n"
           "<flavor> is a flavor folder (_retail_) or its name in backups (retail).\n";
}

// `options` is taken by value because it is marked command_line and then moved into the
// QuelmClient.
std::optional<int> run_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                                    std::ostream& err, CoreOptions options,
                                    const CommandLineHooks& hooks) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    const auto command = parse(arguments);
    if (!command) {
        if (!is_option(arguments.front())) {
            err << "Unknown option: " << arguments.front() << '\n';
        }
        err << command_line_usage();
        return 2;
    }
    // Help and version need no core, settings or network, so they work even without a stored game
    // path.
    if (command->kind == Command::Kind::help) {
        out << command_line_usage();
        return 0;
    }
    if (command->kind == Command::Kind::version) {
        out << "Quelm Client " << program_version << '\n';
        return 0;
    }
    try {
        // Only --update asks the service, trusting what the user's certificate setting chose.
        const auto certificates =
            command->kind == Command::Kind::update
                ? read_certificate_setting(&platform::env, options.os, development_build)
                : CertificateSetting{};
        HttpOptions http_options;
        http_options.use_certificates(certificates);
        HttpClient http(http_options);
        TerminalDialogs dialogs(err);
        options.command_line = true;
        QuelmClient core(http, dialogs, std::move(options));
        if (command->kind == Command::Kind::update) {
            log_certificate_setting(certificates);
            if (hooks.recover_program_update) {
                hooks.recover_program_update(core);
            }
        }
        // A path that is empty or no longer holds the game's launcher gives status 1 before any
        // flavor is read.
        const auto stored = core.config.get("Main", "WowPath");
        if (stored.empty() || !core.holds_launcher(platform::path_from_utf8(stored))) {
            err << "No game installation is set in " << platform::path_to_utf8(core.config_file)
                << ": start Quelm Client once with its window to choose it.\n";
            return 1;
        }
        // These three steps keep their order: the flavors come from the path just set, and
        // recover_swaps finishes before any command reads or lists a WTF folder.
        core.set_wow_path(platform::path_from_utf8(stored));
        core.parse_clients();
        // What a killed run (a restore, an install) left is set right before anything is read.
        core.recover_swaps();
        if (command->kind == Command::Kind::update) {
            UpdateRunOptions update;
            update.quiet = command->quiet;
            update.game_running = hooks.game_running;
            return run_update(core, update, out, err);
        }
        if (command->kind == Command::Kind::check) {
            return check(core, hooks, out);
        }
        // --list-backups alone lists every flavor, one after another, and needs neither a flavor
        // name nor the change lock.
        if (command->kind == Command::Kind::list && command->flavor.empty()) {
            for (const auto& client : core.wow_clients) {
                list(*client, out);
            }
            return 0;
        }
        const auto client = client_named(core, command->flavor);
        if (!client) {
            err << "No flavor \"" << command->flavor << "\" in " << stored << ".\n";
            return 1;
        }
        if (command->kind == Command::Kind::list) {
            list(*client, out);
            return 0;
        }
        // Only --restore takes the change lock here. `lock` lives until this function returns, so
        // it is let go after restore has finished; when it is null, nothing is restored and the
        // status is 1.
        const auto lock = core.take_change_lock();
        if (!lock) {
            err << change_lock_busy_text << '\n';
            return 1;
        }
        return restore(*client, *command, out, err);
    } catch (const std::exception& failure) {
        // An exception from any command is logged and printed as one line, with status 1.
        qlog::error(std::string("Command failed: ") + failure.what());
        err << failure.what() << '\n';
        return 1;
    }
}
