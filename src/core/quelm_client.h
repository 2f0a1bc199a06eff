#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "core/change_lock.h"
#include "core/player_settings.h"
#include "core/settings.h"
#include "game/wow_client.h"
#include "platform/platform.h"

class Dialogs;
class HttpClient;
class ZipArchive;

// A package download: the package, or why there is none.
struct PackageFetch {
    std::shared_ptr<const ZipArchive> package;
    std::string failure;
};

// What the core needs to know about where it runs; production values by default, tests set
// their own (a temporary configuration folder, another system's name, a local service).
struct CoreOptions {
    std::string os;                    // "Windows", "Darwin", "Linux"
    std::filesystem::path config_dir;  // the per-user configuration folder
    std::string api_base_url;          // the catalogue service, without trailing "/"
    bool command_line = false;         // a run from the command line: the log is added to
    // How long a change waits for another run of the program to let go of the change lock.
    std::chrono::milliseconds lock_patience = change_lock_patience;

    // The system facilities the installation search uses; tests replace them to play another
    // system or a folder that the current user (root, in a container) could write anyway.
    std::filesystem::path macos_install_folder = "/Applications/World of Warcraft/";
    std::function<std::optional<std::string>(const std::string& key, const std::string& value)>
        read_registry = platform::registry_read_local_machine;
    std::function<bool(const std::filesystem::path&)> can_write = platform::can_write;

    static CoreOptions production();
};

// The core object: settings and log, the game installation and its clients, the catalogue.
class QuelmClient {
  public:
    // Sets the fields and runs config_init.
    QuelmClient(HttpClient& http, Dialogs& dialogs, CoreOptions options);

    HttpClient& http;
    Dialogs& dialogs;
    std::string os;
    std::optional<std::filesystem::path> wow_path;
    std::vector<std::shared_ptr<WoWClient>> wow_clients;
    Settings config;
    std::filesystem::path config_dir;
    std::filesystem::path config_file;
    std::filesystem::path backup_dir;
    std::string launcher_binary;
    std::string api_base_url;
    std::chrono::milliseconds lock_patience;

    // Settings and log (quelm_client.cpp).
    void config_init();
    void config_save();
    bool ptr_support() const;
    // The setting DisableSelfUpdate; a value that is no boolean word gives the built-in default.
    bool disable_self_update() const;
    // Saves the player's choice of DisableSelfUpdate in [Main] (config.ini at once).
    void set_disable_self_update(bool disabled);
    // A choice of the settings dialog; set_player_setting saves config.ini at once.
    bool player_setting(const PlayerSetting& setting) const;
    void set_player_setting(const PlayerSetting& setting, bool value);

    // The change lock of the configuration folder, to hold while addons or backups change;
    // nullptr when another run still holds it after lock_patience (ChangeLock::acquire).
    std::unique_ptr<ChangeLock> take_change_lock() const;

    // Discovery (quelm_client_discovery.cpp). parse_clients shows its error boxes through
    // `dialogs`.
    void find_wow();
    void parse_clients();
    // Finishes or undoes, in every client found, the installs, removals and restores that a
    // killed run left (WoWClient::recover_swaps), then reads the installed versions again.
    void recover_swaps();
    bool holds_launcher(const std::filesystem::path& folder) const;
    // The installation that `folder` lies in, for a chosen folder: `folder` itself (unchanged)
    // when it holds launcher_binary, else the nearest of the three folders above it that does
    // (absolute), so that a flavor folder, its Interface or its AddOns names its installation.
    std::optional<std::filesystem::path> installation_at_or_above(
        const std::filesystem::path& folder) const;
    // Makes `folder` the installation in use, the one way it changes: wow_path takes its
    // absolute path without "." parts or a trailing separator (install_path::absolute_folder),
    // and so does the setting WowPath, saved when that changes.
    void set_wow_path(const std::filesystem::path& folder);

    // Catalogue service (quelm_client_catalogue.cpp), on the calling thread; neither throws.
    // The catalogue is asked for only when none is cached, or `anew` (a later check: the cached
    // one stays until an answer replaces it); nothing when it is there, else why not (the
    // transport's message with its proxy or certificate detail, the service's answer).
    std::optional<std::string> fetch_catalogue(bool anew = false);
    // The package of `name` as the cached catalogue gives its address.
    PackageFetch fetch_package(const std::string& name);

    // The same on a worker thread: each stores its result (or its reason, api_failure and
    // download_failure) and then posts exactly one message to app_queue, whatever happens.
    void get_api_data(bool anew = false);
    void get_addon(const std::string& name);
    std::string api_failure() const;
    std::string download_failure() const;

    // The cached catalogue and the last package: replaced whole, read by the GUI thread only
    // after the message that announced them.
    std::shared_ptr<const Catalogue> api_payload() const;
    void clear_api_payload();
    std::shared_ptr<const ZipArchive> archive() const;

  private:
    void load_settings_file();
    void warn_about_bad_booleans() const;

    std::filesystem::path macos_install_folder_;
    std::function<std::optional<std::string>(const std::string&, const std::string&)>
        read_registry_;
    std::function<bool(const std::filesystem::path&)> can_write_;
    bool builtin_disable_self_update_ = false;
    bool command_line_ = false;

    void store_api_payload(std::shared_ptr<const Catalogue> payload);

    mutable std::mutex results_mutex_;
    std::shared_ptr<const Catalogue> api_payload_;
    std::shared_ptr<const ZipArchive> archive_;
    std::string api_failure_;
    std::string download_failure_;
};
