/*
 * Sets up the core object's settings and log. production() gathers the system name, configuration
 * folder and catalogue address. The constructor moves the options into fields and calls
 * config_init(), which creates the folders, opens the log, registers defaults, and then loads
 * config.ini or creates it. Boolean settings are read through config.get_bool with a fallback per
 * key. Each setter saves the whole file at once through config_save(), which logs a failure
 * instead of throwing it.
 */
#include "core/quelm_client.h"

#include <exception>
#include <utility>

#include "base/file_io.h"
#include "base/log.h"
#include "base/utf8.h"
#include "platform/platform.h"

namespace {

constexpr std::string_view main_section = "Main";
constexpr const char* disable_update_variable = "QUELMCLIENT_DISABLE_UPDATE";
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

std::string without_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

// The spelling written for every boolean this file stores.
const char* bool_word(bool value) {
    return value ? "True" : "False";
}

}  // namespace

CoreOptions CoreOptions::production() {
    CoreOptions options;
    options.os = platform::os_name();
    options.config_dir = platform::config_dir(options.os);
    options.api_base_url = QUELM_API_BASE_URL;
#ifndef QUELM_PACKAGED
    // Development builds can be pointed at a local catalogue service (demo, end-to-end tests).
    if (const auto url = platform::env("QUELMCLIENT_API_URL"); url && !url->empty()) {
        options.api_base_url = *url;
    }
#endif
    // Applied after the override, so both the built-in address and the environment's address lose
    // their trailing slashes.
    options.api_base_url = without_trailing_slashes(std::move(options.api_base_url));
    return options;
}

// launcher_binary reads the member `os`, which is already set because it is declared earlier;
// options.os has been moved from by then. Any name other than "Darwin", "Linux" included, gets the
// .exe launcher.
QuelmClient::QuelmClient(HttpClient& http, Dialogs& dialogs, CoreOptions options)
    : http(http),
      dialogs(dialogs),
      os(std::move(options.os)),
      config_dir(std::move(options.config_dir)),
      launcher_binary(os == "Darwin" ? "World of Warcraft Launcher.app"
                                     : "World of Warcraft Launcher.exe"),
      api_base_url(std::move(options.api_base_url)),
      lock_patience(options.lock_patience),
      macos_install_folder_(std::move(options.macos_install_folder)),
      read_registry_(std::move(options.read_registry)),
      can_write_(std::move(options.can_write)),
      command_line_(options.command_line) {
    // Runs in the body, so every field, command_line_ included, is set before the log is opened.
    config_init();
}

std::unique_ptr<ChangeLock> QuelmClient::take_change_lock() const {
    return ChangeLock::acquire(config_dir, lock_patience);
}

void QuelmClient::config_init() {
    backup_dir = config_dir / "Backups";
    // Failures up to the log's creation end the start-up with the platform's own report.
    std::filesystem::create_directories(config_dir);
    std::filesystem::create_directories(backup_dir);
    // Needs config_dir to exist, which the create_directories calls above ensure or end the
    // start-up.
    qlog::init(config_dir / "log.txt", command_line_);
    qlog::install_uncaught_hook();

    config_file = config_dir / "config.ini";
    // Only the variable's presence counts: even an empty value makes the built-in default of
    // DisableSelfUpdate true.
    builtin_disable_self_update_ = platform::env(disable_update_variable).has_value();
    config.set_default("WoWPath", "");
    config.set_default("PTRSupport", "False");
    config.set_default("DisableSelfUpdate", bool_word(builtin_disable_self_update_));

    std::error_code error;
    // With the error_code overload, a status that cannot be read counts as no file, and the else
    // branch writes a new one.
    if (std::filesystem::is_regular_file(config_file, error)) {
        load_settings_file();
    } else {
        config.add_section(main_section);
        config_save();
    }
}

void QuelmClient::load_settings_file() {
    std::string bytes;
    try {
        bytes = file_io::read(config_file);
    } catch (const std::exception& failure) {
        // Nothing to go on: the program runs on the defaults, and the next save rewrites the file.
        qlog::error(std::string("Failed to read settings: ") + failure.what());
        config.add_section(main_section);
        return;
    }
    // Editors on Windows may put a byte-order mark in front; it is no part of the first line.
    if (bytes.starts_with(utf8_bom)) {
        bytes.erase(0, utf8_bom.size());
    }
    // Text that is not valid UTF-8 is converted from the system's encoding. The save at the end
    // then writes the file back from the converted settings.
    const bool is_utf8 = utf8::is_valid(bytes);
    const auto problems = config.read(is_utf8 ? bytes : platform::system_text_to_utf8(bytes));
    for (const auto& problem : problems) {
        qlog::warning("config.ini " + problem);
    }
    // Gives later set calls a [Main] to write into. Unless the file was converted, it is not saved
    // here.
    if (!config.has_section(main_section)) {
        qlog::warning("config.ini has no [Main] section; it is created");
        config.add_section(main_section);
    }
    warn_about_bad_booleans();
    if (!is_utf8) {
        config_save();
    }
}

void QuelmClient::warn_about_bad_booleans() const {
    const auto warn = [](std::string_view key, const std::string& value) {
        qlog::warning("config.ini value of " + std::string(key) + " is not a boolean, \"" + value +
                      "\"; the built-in default is used");
    };
    // These two keys are checked whatever their value, empty included.
    for (const auto* key : {"PTRSupport", "DisableSelfUpdate"}) {
        if (const auto value = config.get(main_section, key); !Settings::parse_bool(value)) {
            warn(key, value);
        }
    }
    // The player's choices have no line until first set: only a value that is there can be bad.
    for (const auto& setting : player_setting::all) {
        const auto value = config.get(main_section, setting.key);
        if (!value.empty() && !Settings::parse_bool(value)) {
            warn(setting.key, value);
        }
    }
}

void QuelmClient::config_save() {
    try {
        // Windows files get CRLF line ends. A failed write changes nothing on disk and leaves the
        // settings in memory as they were.
        file_io::write_atomically(config_file, config.write(os == "Windows" ? "\r\n" : "\n"));
    } catch (const std::exception& failure) {
        qlog::error(std::string("Failed to save settings: ") + failure.what());
    }
}

bool QuelmClient::ptr_support() const {
    return config.get_bool(main_section, "PTRSupport", false);
}

bool QuelmClient::disable_self_update() const {
    // The fallback follows the environment variable, so a bad word means "disabled" exactly when
    // QUELMCLIENT_DISABLE_UPDATE is set.
    return config.get_bool(main_section, "DisableSelfUpdate", builtin_disable_self_update_);
}

void QuelmClient::set_disable_self_update(bool disabled) {
    config.set(main_section, "DisableSelfUpdate", bool_word(disabled));
    config_save();
}

bool QuelmClient::player_setting(const PlayerSetting& setting) const {
    return config.get_bool(main_section, setting.key, setting.fallback);
}

void QuelmClient::set_player_setting(const PlayerSetting& setting, bool value) {
    // The value in memory changes even if the save then fails.
    config.set(main_section, setting.key, bool_word(value));
    config_save();
}
