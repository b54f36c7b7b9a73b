#include "backupprocess.h"

#include "debugout.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace {

const char kPauseVariable[] = "ORV3_TEST_PAUSE_AFTER_FORK_MS";
const int kPollMs = 50;
std::atomic<int> g_killSignal{SIGKILL};

// Owned strings and the null-ended pointer array execve takes, built before the fork.
struct ExecList
{
    std::vector<QByteArray> items;
    std::vector<char *> pointers;

    void Finish()
    {
        for (QByteArray &item : items)
            pointers.push_back(item.data());
        pointers.push_back(nullptr);
    }
};

void PauseMs(int ms)
{
    struct timespec left = {ms / 1000, long(ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// SIGKILL (or the tests' stand-in for it), then the child's end collected within ms (*status: its wait
// status, or -1 when someone else collected it). False when it has not ended by then: it is left, and init
// collects it once this program has ended.
bool KillAndCollect(pid_t pid, int pidfd, int ms, int *status)
{
    const int signal = g_killSignal.load();
    if (signal != 0)
        ::kill(pid, signal);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        pid_t done;
        while ((done = ::waitpid(pid, status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (done < 0)
            *status = -1;
        if (done != 0)
            return true;
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            break;
        if (pidfd >= 0) {
            struct pollfd wait = {pidfd, POLLIN, 0};
            ::poll(&wait, 1, int(left));
        } else {
            PauseMs(int(qMin<qint64>(left, 10)));
        }
    }
    OutputDebugText(QStringLiteral("backup program pid %1 has not ended %2 ms after SIGKILL (uninterruptible I/O?); "
                                   "left to init")
                        .arg(pid)
                        .arg(ms));
    return false;
}

// Closes first..last; without close_range, a loop that stops at the descriptor limit (highest).
void CloseFrom(int first, unsigned last, int highest)
{
    if (first < 0 || unsigned(first) > last)
        return;
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, unsigned(first), last, 0u) == 0)
        return;
#endif
    for (int fd = first; fd <= highest && unsigned(fd) <= last; ++fd)
        ::close(fd);
}

// Between fork and exec: system calls only (async-signal-safe), no allocation, no locks, no exit handlers.
[[noreturn]] void RunChild(pid_t parent, int pauseMs, int report, int input, int highestFd, const char *path,
                           char *const *argv, char *const *envp, const sigset_t *mask)
{
    if (pauseMs > 0)
        PauseMs(pauseMs);
    // Every handler this program set goes back to the default; the ignored stay ignored, as exec keeps them.
    for (int s = 1; s < NSIG; ++s) {
        if (s == SIGKILL || s == SIGSTOP)
            continue;
        struct sigaction current;
        if (::sigaction(s, nullptr, &current) != 0)
            continue;
        if ((current.sa_flags & SA_SIGINFO) || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))
            ::signal(s, SIG_DFL);
    }
    // The death signal must end it, whatever this program did with SIGTERM.
    ::signal(SIGTERM, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // This program ended before the request was in place: nobody would send it.
    if (::getppid() != parent)
        ::_exit(127);
    if (input >= 0)
        ::dup2(input, 0);
    CloseFrom(3, unsigned(report - 1), highestFd);
    CloseFrom(report + 1, ~0u, highestFd);
    // A death signal that came since is delivered here and ends the child.
    ::pthread_sigmask(SIG_SETMASK, mask, nullptr);
    ::execve(path, argv, envp);
    const int error = errno;
    ssize_t written = ::write(report, &error, sizeof error);
    (void)written;
    ::_exit(127);
}

int HighestDescriptor()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536)
        return 65535;
    return int(limit.rlim_cur) - 1;
}

} // namespace

CBackupProcess::CBackupProcess(QObject *parent)
    : QObject(parent)
{
}

CBackupProcess::~CBackupProcess()
{
    int status = 0;
    if (m_pid > 0)
        KillAndCollect(m_pid, m_pidfd, EndAfterKillMs, &status);
    m_pid = 0;
    stopWatching();
}

void CBackupProcess::SetKillSignal(int signal)
{
    g_killSignal = signal == 0 ? 0 : SIGKILL;
}

bool CBackupProcess::start(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment, int timeoutMs)
{
    if (m_pid > 0) {
        m_error = QStringLiteral("already running");
        return false;
    }
    const QByteArray path = QFile::encodeName(program);
    ExecList argv;
    argv.items.push_back(path);
    for (const QString &argument : arguments)
        argv.items.push_back(argument.toLocal8Bit());
    argv.Finish();
    ExecList envp;
    for (const QString &entry : environment.toStringList())
        envp.items.push_back(entry.toLocal8Bit());
    envp.Finish();
    const int pauseMs = qBound(0, qEnvironmentVariableIntValue(kPauseVariable), 60000);
    const int highestFd = HighestDescriptor();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    // The child starts with every signal blocked, so that none runs a handler of this program in it.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0)
        RunChild(parent, pauseMs, report[1], input, highestFd, path.constData(), argv.pointers.data(),
                 envp.pointers.data(), &previous);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (input >= 0)
        ::close(input);
    if (pid < 0) {
        ::close(report[0]);
        m_error = QString::fromLocal8Bit(std::strerror(forkError));
        return false;
    }
    if (pauseMs > 0) {
        OutputDebugText(QStringLiteral("backup program forked: pid %1, pausing %2 ms").arg(pid).arg(pauseMs));
        QThread::msleep(static_cast<unsigned long>(pauseMs));
    }

    // The report pipe closes with the exec; an error number comes through it when the exec failed.
    int error = 0;
    ssize_t got = -1;
    struct pollfd wait = {report[0], POLLIN, 0};
    int ready;
    while ((ready = ::poll(&wait, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (ready > 0) {
        while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
    }
    ::close(report[0]);
    if (got != 0) {
        // Not executed in time: it may hang in the exec itself (a program on a hung mount).
        int status = 0;
        KillAndCollect(pid, -1, EndAfterKillMs, &status);
        m_error = got > 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("not started in time");
        return false;
    }

    m_pid = pid;
    m_error.clear();
#ifdef SYS_pidfd_open
    m_pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
#endif
    if (m_pidfd >= 0) {
        ::fcntl(m_pidfd, F_SETFD, FD_CLOEXEC);
        m_notifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { reap(); });
    } else {
        m_poll = new QTimer(this);
        connect(m_poll, &QTimer::timeout, this, [this] { reap(); });
        m_poll->start(kPollMs);
    }
    return true;
}

void CBackupProcess::stopWatching()
{
    delete m_notifier;
    m_notifier = nullptr;
    delete m_poll;
    m_poll = nullptr;
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    m_pidfd = -1;
}

bool CBackupProcess::reap()
{
    if (m_pid <= 0)
        return true;
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(m_pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == 0)
        return false;
    // done < 0 (ECHILD): someone else collected it; it has ended all the same.
    Ended(done < 0 ? -1 : status);
    return true;
}

void CBackupProcess::Ended(int status)
{
    m_pid = 0;
    stopWatching();
    const bool crashed = status != -1 && WIFSIGNALED(status);
    const int code = status == -1 ? 0 : (crashed ? WTERMSIG(status) : WEXITSTATUS(status));
    emit finished(code, crashed ? QProcess::CrashExit : QProcess::NormalExit);
}

bool CBackupProcess::waitForFinished(int ms)
{
    if (m_pid <= 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (reap())
            return true;
        const qint64 left = ms < 0 ? kPollMs : ms - clock.elapsed();
        if (left <= 0)
            return false;
        if (m_pidfd >= 0) {
            struct pollfd wait = {m_pidfd, POLLIN, 0};
            ::poll(&wait, 1, int(left));
        } else {
            QThread::msleep(static_cast<unsigned long>(qMin<qint64>(left, 10)));
        }
    }
}

void CBackupProcess::kill()
{
    if (m_pid > 0 && g_killSignal.load() != 0)
        ::kill(m_pid, g_killSignal.load());
}

void CBackupProcess::close()
{
    if (m_pid <= 0)
        return;
    int status = 0;
    if (KillAndCollect(m_pid, m_pidfd, EndAfterKillMs, &status))
        Ended(status);
    else
        Ended(SIGKILL); // left to init: for this program it has ended, killed
}
