/*
 * Turns SIGTERM and SIGINT into end_requested on the Qt event loop: the handler writes a byte into
 * one end of a socket pair, and a socket notifier on the other end wakes drain. The pair is
 * file-level, so only one watcher works at a time.
 */
#include "gui/signal_watcher.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace {

int pipe_ends[2] = {-1, -1};

extern "C" void on_end_signal(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a pending request.
    [[maybe_unused]] const auto written = ::write(pipe_ends[0], &byte, 1);
}

}  // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    // If the pair cannot be made, no handler is installed and both signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pipe_ends) != 0) {
        return;
    }
    ::fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
    ::fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
    notifier_ = new QSocketNotifier(pipe_ends[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::drain);

    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    delete notifier_;
    notifier_ = nullptr;
    for (int& end : pipe_ends) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
}

void SignalWatcher::drain() {
    char buffer[16];
    // Both ends are non-blocking, so this loop stops once the pair is empty; several queued
    // signals yield one end_requested.
    while (::read(pipe_ends[1], buffer, sizeof buffer) > 0) {
    }
    emit end_requested();
}
