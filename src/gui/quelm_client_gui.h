#pragma once

#include <QFont>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/addon_session.h"
#include "core/auto_updater.h"
#include "core/certificate_setting.h"
#include "core/http_client.h"
#include "core/quelm_client.h"
#include "core/system_entries.h"
#include "game/settings_check.h"
#include "gui/addon_panel.h"
#include "gui/bound_text.h"
#include "gui/closable_dialogs.h"
#include "gui/fitting_dialogs.h"
#include "gui/grid_slot.h"
#include "gui/settings_dialog.h"
#include "gui/tool_tip.h"
#include "update/self_update.h"

class BackupsDialog;
class Desktop;
class Dialogs;
class FocusRing;
class Notifier;
class TrayIcon;
class QFrame;
class QGridLayout;
class QKeyEvent;
class QLabel;
class QPixmap;
class QPushButton;
struct QueueMessage;

// What the window is built with: production values by default; tests pass a temporary
// configuration folder, a local service, scripted dialogs, a recording desktop and a clock.
struct GuiOptions {
    CoreOptions core;
    HttpOptions http;
    // The user's certificate setting, reported at start; `http` holds what it chose.
    CertificateSetting certificates;
    Dialogs* dialogs = nullptr;                                    // null: the real Qt dialogs
    Desktop* desktop = nullptr;                                    // null: the real desktop
    std::function<std::chrono::system_clock::time_point()> clock;  // today's date (backups)
    UpdateOptions update;
    std::string media_path;  // empty: the pictures built into the program
    // Where the entries that start the program with the system and list it in the applications
    // menu go (an empty os: the production places), and the executable they name.
    SystemEntryOptions system_entries;
    std::filesystem::path executable = platform::executable_path();
    // After a failed catalogue fetch the service is asked again after `api_retry_first`, the
    // pause doubling after every further failure up to `api_retry_longest`.
    std::chrono::milliseconds api_retry_first = std::chrono::seconds(30);
    std::chrono::milliseconds api_retry_longest = std::chrono::minutes(15);
    // Runs `call` on the GUI thread once `pause` has passed; null: a Qt timer. Tests keep the
    // call and make it when they choose.
    std::function<void(std::chrono::milliseconds pause, std::function<void()> call)> retry_timer;
    // The automatic updates' interval, tick, clock and game check (the game check also keeps
    // their installs out of a flavor whose game runs).
    AutoUpdater::Options auto_update;
    Notifier* notifier = nullptr;  // null: the system's notifications
    // Whether there is a notification area; empty: as the desktop says.
    std::optional<bool> tray;
    // Start into the notification area (minimized where there is none).
    bool minimized = false;

    static GuiOptions production();
};

// The main window. Its constructor is the program's start-up sequence; handle_close is the one
// orderly way out.
class QuelmClientGUI : public QMainWindow {
    Q_OBJECT

  public:
    // May throw AppExit (refused installation folder, self-update) after handle_close.
    explicit QuelmClientGUI(GuiOptions options = GuiOptions::production());
    ~QuelmClientGUI() override;

    void refresh_gui();
    void handle_client_update();
    void handle_queue();
    void handle_backups();
    void handle_key_sequence(QKeyEvent* event);
    void handle_close();
    void toggle_ui();
    void click_addon_button(const std::string& name);
    void click_delete_button(const std::string& name);
    void click_settings_button();
    void click_settings_button_shift();
    // Opens the backups dialog (window-modal; the window keeps its events running).
    void click_backups_button();
    // Opens the settings dialog (window-modal), or brings the open one forward.
    void click_preferences_button();
    // The 256-pixel application icon as PNG bytes (the applications menu's icon).
    static std::string application_icon_png();
    void click_web_button(const std::string& url);
    // The keys that open the backups folder, as the settings icon's Shift+click does.
    static QKeySequence backups_folder_keys();
    void verify_wow_path(bool mandatory);
    void get_addon_status();

    // The automatic updates and the notification area (gui_auto_update.cpp). The tick runs on
    // a coarse timer while the automatic updates are on.
    void auto_update_tick();
    bool tray_available() const { return tray_ != nullptr; }
    // Reads AutoUpdate and KeepInTray again after config.ini was changed.
    void player_settings_changed();
    // Shows the window from the notification area or the task bar.
    void reveal();
    TrayIcon* tray() const { return tray_.get(); }
    const AutoUpdater& auto_updater() const { return *auto_updater_; }

    // State (created in the start-up sequence). The session does the work; the window shows it.
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<QuelmClient> core;
    std::unique_ptr<AddonSession> session;
    bool ui_disabled = false;
    std::array<int, 10> unlock_sequence{};
    std::array<int, 10> recent_keys{};

    // Widgets.
    QFont app_font;
    QFont label_font;
    AddonPanel* tavro = nullptr;
    AddonPanel* quelm = nullptr;
    QWidget* bottom_container = nullptr;
    QPushButton* settings_button = nullptr;
    QPushButton* backups_button = nullptr;
    QPushButton* settings_findings_button = nullptr;  // hidden while nothing looks damaged
    QPointer<BackupsDialog> backups_dialog;
    // "Settings…": the player's choices (the gear, settings_button, chooses the installation).
    QPushButton* preferences_button = nullptr;
    QPointer<SettingsDialog> settings_dialog;
    QPushButton* discord_button = nullptr;
    QPushButton* patreon_button = nullptr;
    QLabel* status_label = nullptr;
    FocusRing* focus_ring() const { return focus_ring_; }
    ToolTip settings_tooltip;
    BoundText status_string;

    // The addon's panel ("Tavro" gives tavro, …).
    AddonPanel* panel(const std::string& name) const;

    // Whether a package download is running (from the confirmed click to its message).
    bool download_in_flight() const { return !downloading_.empty(); }
    // Failed catalogue fetches since the last one that succeeded.
    int api_failures() const { return session->catalogue_failures(); }
    bool closing() const { return closing_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // Space and Enter press the focused button of the window; on the settings icon they act as
    // its press, with Shift as its Shift+click. True when the key was used.
    bool activate_by_key(QObject* watched, QKeyEvent* key);
    void press_settings_button(Qt::KeyboardModifiers modifiers);

  private:
    // Start-up steps (quelm_client_gui.cpp).
    void set_window_icon();
    void report_certificate_setting(const CertificateSetting& setting);
    void centre_on_screen();
    void start_hidden();
    void arm_poll(bool busy = true);

    // Layout (gui_layout.cpp).
    void build_widgets();
    void place_widgets();
    QPixmap picture(const char* file, int width, int height) const;
    void build_panels(QWidget* central, const QPixmap& tavro_logo, const QPixmap& quelm_logo,
                      const AddonPanel::Look& look);
    void set_keyboard_order();

    // Queue (gui_queue.cpp).
    void dispatch(const QueueMessage& message);
    void handle_apicheck(bool available);
    void handle_download(const std::string& name);
    void handle_download_failed();

    // The settings dialog's bindings and the system entries (gui_settings.cpp).
    SettingsDialog::Hooks settings_hooks();
    // Brings the system's entries to the executable's place, and the setting to the entries.
    void keep_system_entries();
    // Damaged addon settings (gui_settings_check.cpp): checked after the day's backups, shown as
    // one line that opens the backups dialog at the damaged files.
    void show_settings_findings();
    // Checks again on a worker (a restore may have set the files right) and posts "settings".
    void check_settings_again();
    void click_settings_findings_button();

    // Catalogue retries (gui_api_retry.cpp).
    void schedule_api_retry(std::chrono::milliseconds pause);
    void retry_api_check();
    void cancel_api_retry();

    // Status display (gui_status.cpp).
    void clear_addon_status();
    void show_tray_states(const std::vector<AddonOverview>& overviews);

    // What the status line and the error box say of a change that failed; nothing when it
    // did not (gui_queue.cpp).
    struct ChangeFailure {
        std::string status;
        std::string text;
    };
    static std::optional<ChangeFailure> failure_of(const std::string& name,
                                                   const ChangeReport& report);

    // Automatic updates and the notification area (gui_auto_update.cpp).
    void build_tray(bool available);
    void check_now();
    void start_automatic_check();
    void run_auto_update();
    void show_auto_update(const AddonUpdate& update, std::vector<std::string>& lines);
    void hide_to_tray();
    void show_tray_if_needed();

    // Actions (gui_actions.cpp).
    void set_ui_enabled(bool enabled);
    void hold_addon_controls();
    void restore_controls();
    void toggle_development_mode();
    void remove_addon(const std::string& name);

    // Runs a handler so that no exception escapes into Qt: a failure is logged at ERROR with
    // its kind and message and written to standard error.
    void guarded(const char* what, const std::function<void()>& handler);

    // Closes the HTTP client and joins every worker before the members they use go away, also
    // when the start-up sequence fails half-way.
    struct WorkerJoin {
        QuelmClientGUI* owner;
        ~WorkerJoin();
    };

    std::unique_ptr<Dialogs> own_dialogs_;
    std::unique_ptr<Desktop> own_desktop_;
    // Every box passes through both: texts fitted to the screen, none opened after closing.
    std::unique_ptr<FittingDialogs> fitting_dialogs_;
    std::unique_ptr<ClosableDialogs> dialogs_;
    Desktop* desktop_ = nullptr;
    std::function<std::chrono::system_clock::time_point()> clock_;
    UpdateOptions update_options_;
    QString media_path_;
    std::unique_ptr<SystemEntries> system_entries_;
    std::filesystem::path executable_;
    QTimer poll_timer_;
    bool closing_ = false;
    std::string downloading_;  // the addon whose package is on its way, or empty
    std::function<void(std::chrono::milliseconds, std::function<void()>)> retry_timer_;
    unsigned api_retry_armed_ =
        0;  // bumped by every arming and cancelling; a stale call does nothing

    FocusRing* focus_ring_ = nullptr;
    QPointer<QWidget> held_focus_;  // the control that had the focus when the controls were held
    QGridLayout* window_grid_ = nullptr;
    QGridLayout* bottom_grid_ = nullptr;
    std::vector<std::unique_ptr<GridSlot>> fixed_slots_;

    std::unique_ptr<AutoUpdater> auto_updater_;
    QTimer auto_update_timer_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<Notifier> own_notifier_;
    Notifier* notifier_ = nullptr;
    bool keep_in_tray_ = false;
    bool told_of_tray_ = false;      // the notification of where the window went, once a run
    bool reveal_for_boxes_ = false;  // a box shows the window first
    bool started_checking_ = false;  // the start's catalogue check has been answered
    // The local day of the last backups: a program left running makes the next day's before
    // it updates anything.
    int backups_day_ = -1;
    static int local_day(std::chrono::system_clock::time_point time);
    // The findings of the settings check, filled by its worker before its message.
    struct FindingsBox {
        std::mutex mutex;
        std::vector<SettingsFinding> findings;
    };
    std::shared_ptr<FindingsBox> findings_box_ = std::make_shared<FindingsBox>();
    std::vector<SettingsFinding> settings_findings_;
    // The check on a worker: its findings into `box`, then the message ("settings", true).
    static void publish_settings_findings(const std::vector<std::shared_ptr<WoWClient>>& clients,
                                          const std::filesystem::path& backups, FindingsBox& box);
    void build_settings_findings_button(QWidget* central);

    WorkerJoin worker_join_{this};
};
