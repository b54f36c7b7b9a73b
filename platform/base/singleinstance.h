#ifndef SINGLEINSTANCE_H
#define SINGLEINSTANCE_H

#include <QObject>
#include <QString>

class QTimer;

// Tells whether another copy of the program runs, in place of a
// single-application library. The first copy holds a record lock on a file
// named by the identity (by default derived from the program's path and the
// user). The lock belongs to the process: the system releases it with the
// process even after a crash, a child forked by the holder never holds it,
// and its file descriptor is closed on exec. A lock whose holder runs
// another program than this one does not count: the file is replaced.
//
// The file holds the holder's process id, the application name and the host
// name, one a line, as QLockFile writes them.
class CSingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit CSingleInstance(const QString &identity = QString(), QObject *parent = nullptr);
    ~CSingleInstance() override;

    // True when another process (or another object of this process) holds
    // the identity. The first call that finds it free takes it.
    bool isRunning();

    // A copy let through while another still runs ("-Auto") takes the
    // identity as soon as the old copy has gone, so later starts see it.
    void claimWhenFree(int intervalMs = 500);

    bool isPrimary() const { return m_primary; }
    QString lockPath() const;

    static QString defaultIdentity();
    // The identity a program at this path gets when it passes none.
    static QString identityFor(const QString &programPath);
    // The process that holds the lock of that file, 0 when none does.
    static qint64 lockHolder(const QString &lockPath);
    // Whether that process runs the same program file as this one.
    static bool runsThisProgram(qint64 pid);

private:
    bool tryClaim();
    bool lockFile(int fd);
    // Keeps the locked descriptor when it is still the file at that path; closes it otherwise.
    bool keepIfInPlace(int fd, const QByteArray &file);
    void release();

    QString m_identity;
    int m_fd = -1;
    QTimer *m_retry = nullptr;
    bool m_primary = false;
};

#endif
