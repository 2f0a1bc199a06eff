#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the GUI thread (through a self-pipe), so that an
// end requested by the system or by Ctrl+C in a console closes the window in order.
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
