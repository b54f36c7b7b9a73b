#include "terminationsignals.h"

#include "debugout.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
const int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_taken{false};
// The handlers and the pipe stay for the rest of the process.
bool g_processWide = false;
// The first signal's number since the handlers were put in place, 0 before (-1: a request without a signal).
std::atomic<int> g_signalled{0};
static_assert(ATOMIC_INT_LOCK_FREE == 2, "set from a signal handler");
struct sigaction g_earlier[kSignalCount];
// What the process found when it first looked, before any handler of ours:
// -1 not looked yet, 1 inherited as ignored, 0 otherwise.
int g_inheritedIgnored[kSignalCount] = {-1, -1, -1};

// The process that put the handlers in place: a child forked from it (a library's helper before its exec) inherits
// them, and the pipe.
pid_t g_handlersPid = 0;

void OnTerminationSignal(int signalNumber)
{
    // In a forked child the signal is the child's, not a request to end the program (whose pipe the child shares):
    // the child ends by it, as it would without the program's handler.
    if (::getpid() != g_handlersPid) {
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        return;
    }
    const int saved = errno;
    int none = 0;
    g_signalled.compare_exchange_strong(none, signalNumber);
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe drops the byte: the first signal is in it already.
    ssize_t written = ::write(g_pipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

void NoteInherited()
{
    for (int i = 0; i < kSignalCount; ++i) {
        if (g_inheritedIgnored[i] >= 0)
            continue;
        struct sigaction current = {};
        ::sigaction(kSignals[i], nullptr, &current);
        g_inheritedIgnored[i] = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN ? 1 : 0;
    }
}

// The pipe and the handlers; false when there is no pipe.
bool PutHandlersInPlace()
{
    NoteInherited();
    // Not inherited by the programs this one starts.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    g_signalled = 0;
    g_handlersPid = ::getpid();
    struct sigaction action = {};
    action.sa_handler = &OnTerminationSignal;
    // One handler at a time: a second signal waits until the first is written.
    sigemptyset(&action.sa_mask);
    for (int s : kSignals)
        sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        // nohup's SIGHUP (or any signal the starter wanted ignored) stays ignored.
        if (g_inheritedIgnored[i] == 1) {
            ::sigaction(kSignals[i], nullptr, &g_earlier[i]);
            continue;
        }
        ::sigaction(kSignals[i], &action, &g_earlier[i]);
    }
    return true;
}

} // namespace

bool CTerminationSignals::InstallForProcess()
{
    if (g_processWide)
        return true;
    if (g_taken.load() || !PutHandlersInPlace())
        return false;
    g_processWide = true;
    return true;
}

void CTerminationSignals::RequestWithoutSignal()
{
    int none = 0;
    g_signalled.compare_exchange_strong(none, -1);
}

bool CTerminationSignals::Requested()
{
    return g_signalled.load(std::memory_order_relaxed) != 0;
}

CTerminationSignals::CTerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (g_taken.exchange(true))
        return;
    if (!g_processWide && !PutHandlersInPlace()) {
        g_taken = false;
        return;
    }
    // What came before the object existed is read as soon as the loop runs.
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CTerminationSignals::onSignalRead);
}

CTerminationSignals::~CTerminationSignals()
{
    if (!m_notifier)
        return;
    CheckRequested();
    if (g_processWide) {
        // The handlers and the pipe stay: what comes from now on is written and never read, up to the end.
        delete m_notifier;
        m_notifier = nullptr;
        g_taken = false;
        return;
    }
    for (int i = 0; i < kSignalCount; ++i) {
        if (m_requested) {
            // The program is ending through its close: what comes now is absorbed up to the end.
            if (g_inheritedIgnored[i] != 1)
                ::signal(kSignals[i], SIG_IGN);
        } else {
            ::sigaction(kSignals[i], &g_earlier[i], nullptr);
        }
    }
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    // The request belonged to this object's life; one made later starts without it.
    g_signalled = 0;
    g_taken = false;
}

int CTerminationSignals::ReadPending(int *count)
{
    unsigned char bytes[16];
    int first = 0;
    *count = 0;
    ssize_t n;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        if (*count == 0)
            first = bytes[0];
        *count += int(n);
    }
    return first;
}

bool CTerminationSignals::CheckRequested()
{
    if (!m_notifier)
        return IsRequested();
    int count = 0;
    const int first = ReadPending(&count);
    if (count == 0)
        return IsRequested();
    if (m_requested) {
        OutputDebugText(QStringLiteral("termination signal absorbed: the program ends (first signal %1)").arg(m_requested));
        return true;
    }
    m_requested = first;
    OutputDebugText(QStringLiteral("termination signal %1 while the program ends, %2 more absorbed").arg(first).arg(count - 1));
    return true;
}

void CTerminationSignals::onSignalRead()
{
    int count = 0;
    const int first = ReadPending(&count);
    if (count == 0)
        return;
    if (m_requested) {
        OutputDebugText(QStringLiteral("termination signal absorbed: the close runs (first signal %1)").arg(m_requested));
        return;
    }
    m_requested = first;
    if (count > 1)
        OutputDebugText(QStringLiteral("termination signal %1, %2 more absorbed").arg(first).arg(count - 1));
    emit terminationRequested(first);
}
