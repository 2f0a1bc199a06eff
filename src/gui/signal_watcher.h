#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT (on Windows the console's Ctrl+C, Ctrl+Break and close) into a Qt
// signal on the GUI thread, so that an end requested by the system or by Ctrl+C in a console
// closes the window in order.
class SignalWatcher : public QObject {
    Q_OBJECT

  public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

  signals:
    void end_requested();

  private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};
