#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/app_exit.h"
#include "base/log.h"
#include "base/program_version.h"
#include "base/workers.h"
#include "core/command_line.h"
#include "gui/quelm_client_gui.h"
#include "gui/signal_watcher.h"
#include "gui/system_desktop.h"
#include "platform/platform.h"
#include "update/self_check.h"
#include "update/self_update.h"

namespace {

// The self-check a previous version runs before this one takes its place: the libraries and a Qt
// platform plugin load (one that shows nothing: Windows builds link only the minimal one), and
// the version is printed.
int self_check(char* program_name) {
    qputenv("QT_QPA_PLATFORM", platform::os_name() == "Windows" ? "minimal" : "offscreen");
    int qt_argc = 1;
    char* qt_argv[] = {program_name, nullptr};
    const QApplication application(qt_argc, qt_argv);
    std::cout << program_version << std::endl;
    return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A console that goes away (`quelm-client | head -1`) only loses the log's console copy.
    platform::ignore_broken_pipe();
    // With arguments the program does their work without a window, and ends.
    char fallback_name[] = "quelm-client";
    char* program_name = argc > 0 && argv[0] != nullptr ? argv[0] : fallback_name;
    const auto arguments = platform::program_arguments(argc, argv);
    const bool minimized = arguments == std::vector<std::string>{minimized_option};
    if (!arguments.empty() && !minimized) {
        platform::attach_parent_console();
        if (arguments == std::vector<std::string>{self_check_option}) {
            return self_check(program_name);
        }
        CommandLineHooks hooks;
        hooks.recover_program_update = [](QuelmClient& core) {
            SystemDesktop desktop;
            SelfUpdate(core, core.dialogs, desktop, UpdateOptions::production())
                .recover_interrupted();
        };
        return *run_command_line(arguments, std::cout, std::cerr, CoreOptions::production(), hooks);
    }
    // Before any window exists (Windows only; nothing elsewhere).
    platform::declare_dpi_awareness();
    // The window takes no options but --minimized, and Qt's own (-reverse, -qwindowtitle,
    // -platform, ...) would act on the window: Qt is given the program's name alone.
    int qt_argc = 1;
    char* qt_argv[] = {program_name, nullptr};
    QApplication application(qt_argc, qt_argv);

    // SIGTERM and Ctrl+C close the window the same way as its close button. One arriving while
    // the start-up sequence still runs is acted on as soon as the window exists.
    std::unique_ptr<QuelmClientGUI> window;
    bool end_requested = false;
    // Until the window exists, the start-up sequence may be waiting in a box (no usable client,
    // the mandatory chooser, the update question): each one is dismissed as soon as it opens,
    // so that the sequence runs to its end and the close can follow.
    QTimer box_dismisser;
    box_dismisser.setInterval(50);
    QObject::connect(&box_dismisser, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            box->reject();
        }
    });
    SignalWatcher signal_watcher;
    QObject::connect(&signal_watcher, &SignalWatcher::end_requested, [&] {
        if (window) {
            window->handle_close();
        } else {
            end_requested = true;
            box_dismisser.start();
        }
    });

    try {
        GuiOptions options = GuiOptions::production();
        options.minimized = minimized;
        window = std::make_unique<QuelmClientGUI>(std::move(options));
    } catch (const AppExit& exit) {
        workers().join_all();
        return exit.status();
    } catch (const std::exception& failure) {
        qlog::uncaught(failure);
        workers().join_all();
        return 1;
    }
    box_dismisser.stop();
    if (end_requested) {
        window->handle_close();
    }

    int status = 0;
    if (!window->closing()) {
        status = QApplication::exec();
    }
    // The workers use the window's HTTP client and core: they end before the window goes.
    workers().join_all();
    window.reset();
    return status;
}
