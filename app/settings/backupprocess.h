#ifndef BACKUPPROCESS_H
#define BACKUPPROCESS_H

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

// The backup program's process, started by a plain fork and exec so that
// nothing but system calls runs in the child before the exec: it resets the
// signal handlers, asks for SIGTERM when this program's starting thread ends
// (the GUI thread, which lives as long as the process), ends at once when
// this program is already gone, closes every descriptor but the standard
// ones and the exec report, and execs. The program therefore ends with this
// one however this one ends (a crash or SIGKILL included), and no lock or
// database of this program is ever held by a child.
//
// The end is seen through a process descriptor watched by the event loop
// (or a short poll where the system has none): finished is emitted on the
// thread that started it, and inside close and waitForFinished.
//
// No wait for the end is unbounded: a program in uninterruptible I/O (a
// hung backup drive or network mount) does not end on SIGKILL until the I/O
// returns. A killed program that has not ended within EndAfterKillMs is
// left (init collects it once this program has ended), the debug output
// says so, and it counts as ended (finished is emitted).
//
// For the tests, ORV3_TEST_PAUSE_AFTER_FORK_MS (read before the fork) makes
// both this program and the child wait that long right after the fork, the
// child before its own checks.
class CBackupProcess : public QObject
{
    Q_OBJECT
public:
    explicit CBackupProcess(QObject *parent = nullptr);
    // How long a killed program gets to end before it is left.
    enum { EndAfterKillMs = 3000 };

    // A program still running is killed and reaped (or left), without finished.
    ~CBackupProcess() override;

    // Starts program (a full path) with the arguments and the environment;
    // false, with errorString, when it could not be executed within
    // timeoutMs.
    bool start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
               int timeoutMs);
    qint64 processId() const { return m_pid; }
    bool isRunning() const { return m_pid > 0; }
    QString errorString() const { return m_error; }
    // True when it has ended (finished emitted) within ms.
    bool waitForFinished(int ms);
    // SIGKILL; finished follows from the event loop or a wait.
    void kill();
    // Kills it and waits for its end, at most EndAfterKillMs; finished is emitted inside.
    void close();
    // The signal a kill sends; 0 sends none, so that the program goes on as one in uninterruptible I/O that
    // a SIGKILL does not end (tests). Any other value restores SIGKILL.
    static void SetKillSignal(int signal);

signals:
    void finished(int exitCode, QProcess::ExitStatus status);

private:
    // Collects the end when there is one; never waits.
    bool reap();
    // Its end, with the wait status (-1: collected elsewhere): finished.
    void Ended(int status);
    void stopWatching();

    pid_t m_pid = 0;
    int m_pidfd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_poll = nullptr;
    QString m_error;
};

#endif
