#include "gui/signal_watcher.h"

#include <QMetaObject>

#include <windows.h>

#include <atomic>

namespace {

// The console's handler runs on a thread of its own that the system starts.
std::atomic<SignalWatcher*> watcher{nullptr};

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    if (SignalWatcher* target = watcher.load()) {
        QMetaObject::invokeMethod(target, &SignalWatcher::end_requested, Qt::QueuedConnection);
    }
    return TRUE;
}

}  // namespace

// Ctrl+C, Ctrl+Break and the closing of a console the program was started from close the window
// in order. A program started from Explorer has no console: its window's close does that.
SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    watcher.store(this);
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

SignalWatcher::~SignalWatcher() {
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    watcher.store(nullptr);
}

void SignalWatcher::drain() {}
