#include "platform/quitsignals.h"

#include <QSocketNotifier>
#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGINT, SIGTERM};
int g_fds[2] = {-1, -1};  // [0] written by the handler, [1] read by the notifier
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];
struct sigaction g_previousAlarm;
// The signal handed to the event loop and not yet taken from it; 0 when none is.
volatile sig_atomic_t g_pending = 0;

// Ends the process as the signal's default action would.
void endBy(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    ::raise(signalNumber);
}

extern "C" void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    // A second request while the first still waits for the event loop: the user means it.
    if (g_pending != 0)
        endBy(signalNumber);
    g_pending = signalNumber;
    const char byte = static_cast<char>(signalNumber);
    // Async-signal-safe; a full pipe only means a quit is already pending.
    [[maybe_unused]] ssize_t written = ::write(g_fds[0], &byte, 1);
    // The event loop may be held up (a start-up step that waits on the system): when it has not
    // taken the request in time, the signal's own action ends the process.
    ::alarm(QuitSignals::GraceSeconds);
    errno = savedErrno;
}

extern "C" void onAlarm(int)
{
    if (g_pending != 0)
        endBy(g_pending);
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    Q_ASSERT(g_fds[0] < 0);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
        qWarning("Interrupt handling unavailable: socketpair failed (errno %d)", errno);
        g_fds[0] = g_fds[1] = -1;
        return;
    }
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
    struct sigaction alarmAction = {};
    alarmAction.sa_handler = onAlarm;
    sigemptyset(&alarmAction.sa_mask);
    alarmAction.sa_flags = SA_RESTART;
    ::sigaction(SIGALRM, &alarmAction, &g_previousAlarm);
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onReadable);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    ::alarm(0);
    ::sigaction(SIGALRM, &g_previousAlarm, nullptr);
    g_pending = 0;
    delete m_notifier;
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void QuitSignals::onReadable()
{
    char bytes[16];
    ssize_t count;
    // Taken: the quit now runs as ordinary event handling, however long saving takes.
    ::alarm(0);
    g_pending = 0;
    while ((count = ::read(g_fds[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit requested(static_cast<unsigned char>(bytes[i]));
    }
}
