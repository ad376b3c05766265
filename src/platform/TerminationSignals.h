#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// SIGTERM, SIGINT and SIGHUP (logout, kill, a service manager, Ctrl+C in a
// terminal) turned into an event of the user-interface thread: the signal
// handler only writes a byte to a pipe, and the event loop reads it and
// emits `received`, so the program can end as closing its main window does.
// While one exists the signals no longer end the process on their own; on
// systems without these signals it does nothing.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // From the start of main() on, such a signal is only noted (pending()):
    // one that comes while the toolkit starts must not kill the program with
    // its signal rather than end it.
    static void catchEarly();
    // True once such a signal has come, also before the event loop has run
    // to emit `received`: a wait before the main window exists asks this.
    static bool pending();

signals:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier *notifier_ = nullptr;
};

} // namespace platform
