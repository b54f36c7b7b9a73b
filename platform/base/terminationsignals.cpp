#include "terminationsignals.h"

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
struct sigaction g_earlier[kSignalCount];

void OnTerminationSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    ssize_t written = ::write(g_pipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

void ResetToDefault()
{
    for (int s : kSignals)
        ::signal(s, SIG_DFL);
}

} // namespace

CTerminationSignals::CTerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (g_taken.exchange(true))
        return;
    // Not inherited by the programs this one starts.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        g_taken = false;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CTerminationSignals::onSignalRead);
    struct sigaction action = {};
    action.sa_handler = &OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the same signal once more finds the default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, &g_earlier[i]);
}

CTerminationSignals::~CTerminationSignals()
{
    if (!m_notifier)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &g_earlier[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_taken = false;
}

void CTerminationSignals::onSignalRead()
{
    unsigned char bytes[16];
    int last = 0;
    int count = 0;
    ssize_t n;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        count += int(n);
        last = bytes[n - 1];
    }
    if (count == 0)
        return;
    if (m_requested || count > 1) {
        // A second request while the first is handled: end now.
        ResetToDefault();
        ::raise(last);
        return;
    }
    m_requested = true;
    ResetToDefault();
    emit terminationRequested(last);
}
