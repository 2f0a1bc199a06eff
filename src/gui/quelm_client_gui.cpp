#include "gui/quelm_client_gui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

#include <iostream>

#include "base/app_exit.h"
#include "base/app_queue.h"
#include "base/log.h"
#include "base/program_version.h"
#include "base/workers.h"
#include "core/daily_backups.h"
#include "gui/closable_dialogs.h"
#include "gui/notifier.h"
#include "gui/qt_dialogs.h"
#include "gui/system_desktop.h"
#include "gui/theme.h"
#include "gui/tool_tip_placement.h"
#include "gui/tray_icon.h"
#include "platform/local_calendar.h"
#include "platform/platform.h"

// The resources live in the gui library; a static library's initialiser is only linked in when
// something names it.
static void init_media_resources() {
    Q_INIT_RESOURCE(media);
}

GuiOptions GuiOptions::production() {
    GuiOptions options;
    options.core = CoreOptions::production();
#ifdef QUELM_PACKAGED
    constexpr bool development = false;
#else
    // Development builds can trust a local catalogue service's certificate.
    constexpr bool development = true;
#endif
    options.certificates = read_certificate_setting(&platform::env, options.core.os, development);
    options.http.use_certificates(options.certificates);
    options.clock = [] { return std::chrono::system_clock::now(); };
    options.update = UpdateOptions::production();
    options.auto_update = AutoUpdater::Options::production();
    return options;
}

QuelmClientGUI::WorkerJoin::~WorkerJoin() {
    if (owner->http) {
        owner->http->close();
    }
    workers().join_all();
}

QuelmClientGUI::QuelmClientGUI(GuiOptions options)
    : QMainWindow(nullptr),
      desktop_(options.desktop),
      clock_(options.clock ? std::move(options.clock)
                           : [] { return std::chrono::system_clock::now(); }),
      update_options_(std::move(options.update)),
      executable_(std::move(options.executable)),
      retry_timer_(std::move(options.retry_timer)),
      notifier_(options.notifier) {
    if (!retry_timer_) {
        retry_timer_ = [this](std::chrono::milliseconds pause, std::function<void()> call) {
            QTimer::singleShot(pause, this, std::move(call));
        };
    }
    Dialogs* dialogs = options.dialogs;
    if (!dialogs) {
        own_dialogs_ = std::make_unique<QtDialogs>(this);
        dialogs = own_dialogs_.get();
    }
    fitting_dialogs_ = std::make_unique<FittingDialogs>(*dialogs);
    dialogs_ = std::make_unique<ClosableDialogs>(*fitting_dialogs_);
    if (!desktop_) {
        own_desktop_ = std::make_unique<SystemDesktop>();
        desktop_ = own_desktop_.get();
    }

    http = std::make_unique<HttpClient>(options.http);
    core = std::make_unique<QuelmClient>(*http, *dialogs_, std::move(options.core));
    AddonSession::Options session_options;
    session_options.retry_first = options.api_retry_first;
    session_options.retry_longest = options.api_retry_longest;
    session_options.game_running = options.auto_update.game_running;
    session = std::make_unique<AddonSession>(*core, std::move(session_options));
    auto_updater_ = std::make_unique<AutoUpdater>(std::move(options.auto_update));
    report_certificate_setting(options.certificates);
    system_entries_ = std::make_unique<SystemEntries>(options.system_entries.os.empty()
                                                          ? SystemEntryOptions::production()
                                                          : std::move(options.system_entries));
    ui_disabled = false;
    unlock_sequence = {72, 81, 75, 90, 82, 71, 88, 79, 85, 73};
    recent_keys.fill(0);
    init_media_resources();
    media_path_ = options.media_path.empty() ? QStringLiteral(":/Media")
                                             : QString::fromStdString(options.media_path);
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        theme::apply_dark(*application);
        theme::apply_font(*application, core->os);
    }
    setWindowOpacity(0.0);
    setWindowTitle(QString::fromStdString("Quelm Client v" + std::string(program_version)));
    setFixedSize(620, 320);
    set_window_icon();
    keep_system_entries();
    build_tray(options.tray.value_or(QSystemTrayIcon::isSystemTrayAvailable()));
    // A box shows the window first once it has been shown, or when it starts hidden.
    reveal_for_boxes_ = options.minimized;
    dialogs_->run_before_box([this] {
        if (reveal_for_boxes_ && (!isVisible() || isMinimized())) {
            reveal();
        }
    });
    qApp->installEventFilter(this);
    build_widgets();
    // Laid out at its size while still invisible.
    layout()->activate();
    QCoreApplication::processEvents();
    handle_client_update();
    centre_on_screen();
    setWindowOpacity(1.0);
    if (!options.minimized) {
        show();
    } else if (!isVisible()) {
        start_hidden();
    }
    show_tray_if_needed();
    reveal_for_boxes_ = true;
    report_window_shown();
    refresh_gui();
    handle_backups();

    poll_timer_.setSingleShot(true);
    poll_timer_.setInterval(100);
    connect(&poll_timer_, &QTimer::timeout, this, [this] { handle_queue(); });
    arm_poll();
}

void QuelmClientGUI::report_certificate_setting(const CertificateSetting& setting) {
    log_certificate_setting(setting);
    if (setting.problem) {
        dialogs_->show_error(*setting.problem +
                             "\n\nNo connection to the Quelm API can be trusted until it is "
                             "corrected or unset.");
    }
}

QuelmClientGUI::~QuelmClientGUI() {
    poll_timer_.stop();
    auto_update_timer_.stop();
}

void QuelmClientGUI::start_hidden() {
    if (tray_) {
        qlog::info("Started in the notification area.");
        show_tray_if_needed();
    } else {
        qlog::info("Started minimized: no notification area.");
        showMinimized();
    }
}

void QuelmClientGUI::set_window_icon() {
    const char* file = nullptr;
    if (core->os == "Windows") {
        file = "logo-app-windows.ico";
    } else if (core->os == "Linux") {
        file = "logo-app-linux.gif";
    } else {
        return;
    }
    const QPixmap icon(media_path_ + "/" + file);
    if (icon.isNull()) {
        throw std::runtime_error("cannot load the picture " + std::string(file));
    }
    setWindowIcon(QIcon(icon));
}

void QuelmClientGUI::centre_on_screen() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void QuelmClientGUI::handle_client_update() {
    SelfUpdate update(*core, *dialogs_, *desktop_, update_options_);
    switch (update.run()) {
        case UpdateOutcome::carry_on:
            return;
        case UpdateOutcome::updated:
            handle_close();
            throw AppExit(0);
        case UpdateOutcome::failed:
            handle_close();
            throw AppExit(1);
    }
}

int QuelmClientGUI::local_day(std::chrono::system_clock::time_point time) {
    const std::tm local = platform::local_calendar_time(std::chrono::system_clock::to_time_t(time));
    return (local.tm_year + 1900) * 1000 + local.tm_yday;
}

void QuelmClientGUI::handle_backups() {
    if (core->wow_clients.empty()) {
        return;
    }
    // One worker takes the change lock, so the window never waits for it, and archives each
    // flavor on a thread of its own.
    // The settings are checked once the backups have let go: against the archives just made.
    backups_day_ = local_day(clock_());
    // The rotation follows the setting as it is now (the settings dialog may have changed it).
    const bool older_backups = core->player_setting(player_setting::older_backups);
    for (const auto& client : core->wow_clients) {
        client->keep_older_backups = older_backups;
    }
    workers().start([clients = core->wow_clients, folder = core->config_dir,
                     backups = core->backup_dir, patience = core->lock_patience, now = clock_(),
                     box = findings_box_] {
        if (const auto not_run = run_daily_backups(clients, folder, patience, now)) {
            app_queue().post({"message", *not_run});
        }
        publish_settings_findings(clients, backups, *box);
    });
}

void QuelmClientGUI::handle_close() {
    if (closing_) {
        return;
    }
    closing_ = true;
    qlog::info("Closing application");
    poll_timer_.stop();
    auto_update_timer_.stop();
    if (tray_) {
        tray_->set_visible(false);
    }
    http->close();
    // A box a handler still shows would keep its own event loop, and the program, running.
    dialogs_->close();
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal == this || !modal->close()) {
            break;
        }
    }
    // Hiding the last window ends the event loop; the entry destroys the window after it has
    // joined the workers that still use the HTTP client and the core. A window waiting in the
    // notification area is hidden already: the loop is ended here.
    const bool shown = isVisible();
    close();
    if (!shown) {
        QCoreApplication::quit();
    }
}

void QuelmClientGUI::closeEvent(QCloseEvent* event) {
    if (!closing_ && tray_ && keep_in_tray_) {
        event->ignore();
        guarded("hide_to_tray", [this] { hide_to_tray(); });
        return;
    }
    if (!closing_) {
        guarded("handle_close", [this] { handle_close(); });
    }
    event->accept();
}

void QuelmClientGUI::arm_poll(bool busy) {
    if (!closing_) {
        // Hidden in the notification area with nothing to do, the program wakes every two
        // seconds; a message taken brings the quick polls back until the queue is empty.
        poll_timer_.start(busy || isVisible() ? 100 : 2000);
    }
}

bool QuelmClientGUI::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // An application-wide filter sees a key press once per receiver on its way to the focus
    // widget; the window's own QWindow gets each press exactly once.
    if (type == QEvent::KeyPress && watched != nullptr && watched == windowHandle()) {
        guarded("handle_key_sequence",
                [&] { handle_key_sequence(static_cast<QKeyEvent*>(event)); });
        return false;
    }
    // Tooltips go where they cover no button of the window.
    if (type == QEvent::ToolTip) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this && !widget->toolTip().isEmpty()) {
            guarded("show_tooltip", [&] {
                show_tooltip_beside(widget, static_cast<QHelpEvent*>(event)->globalPos());
            });
            return true;
        }
    }
    if (type == QEvent::KeyPress) {
        return activate_by_key(watched, static_cast<QKeyEvent*>(event));
    }
    // The settings icon acts on the press itself; a quick second click arrives as a double
    // click, which is a press as well.
    if (watched == settings_button &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        press_settings_button(mouse->modifiers());
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void QuelmClientGUI::press_settings_button(Qt::KeyboardModifiers modifiers) {
    if (!settings_button->isEnabled()) {
        return;
    }
    if (modifiers & Qt::ShiftModifier) {
        guarded("click_settings_button_shift", [this] { click_settings_button_shift(); });
    } else {
        guarded("click_settings_button", [this] { click_settings_button(); });
    }
}

bool QuelmClientGUI::activate_by_key(QObject* watched, QKeyEvent* key) {
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || button->window() != this) {
        return false;
    }
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool space = key->key() == Qt::Key_Space;
    if (button == settings_button && (enter || space)) {
        // As its press: Shift chooses the backups folder.
        if (!key->isAutoRepeat()) {
            press_settings_button(key->modifiers());
        }
        return true;
    }
    // Qt's buttons take Space; Enter only in dialogs.
    if (enter && !(key->modifiers() & ~Qt::KeypadModifier)) {
        if (!key->isAutoRepeat()) {
            button->click();
        }
        return true;
    }
    return false;
}

void QuelmClientGUI::guarded(const char* what, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const AppExit& exit) {
        // Only the start-up sequence ends the program with a status; should a handler ask
        // for it, close in order and let the event loop return the status.
        handle_close();
        QCoreApplication::exit(exit.status());
    } catch (const std::exception& failure) {
        const std::string report = std::string(what) + " failed: " + qlog::describe(failure);
        qlog::error(report);
        std::cerr << report << std::endl;
    } catch (...) {
        const std::string report = std::string(what) + " failed: unknown failure";
        qlog::error(report);
        std::cerr << report << std::endl;
    }
}
