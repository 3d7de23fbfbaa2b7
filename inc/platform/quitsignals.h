// Turns the terminal's interrupt (Ctrl+C, SIGINT) and a polite termination request (SIGTERM, as sent
// at log-out or by `kill`) into a Qt signal on the thread that owns this object. The signal handler
// only writes one byte to a socket pair; a QSocketNotifier reads it on the event loop, so everything
// that follows runs as ordinary event handling. Other signals keep the system's default action.
//
// The request must be taken by the event loop within GraceSeconds, and before a second one comes:
// otherwise (a step that waits on the system, say) the signal's default action ends the process, so
// that neither a start-up nor a run is ever deaf to it. The grace uses SIGALRM.
//
// At most one instance exists at a time; its destructor restores the previous handlers.
#pragma once

#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject
{
    Q_OBJECT

public:
    static constexpr unsigned GraceSeconds = 5;

    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // false when the socket pair or the handlers could not be set up; the program then runs without
    // interrupt handling and the system's default action stays in force.
    bool isActive() const { return m_notifier != nullptr; }

signals:
    void requested(int signalNumber);

private slots:
    void onReadable();

private:
    QSocketNotifier* m_notifier = nullptr;
};
