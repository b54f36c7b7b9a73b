#ifndef SINGLEINSTANCE_H
#define SINGLEINSTANCE_H

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QTimer;

// Tells whether another copy of the program runs, in place of a
// single-application library. The first copy holds a lock file named by the
// identity (by default derived from the program's path and the user), which
// the system releases with the process even after a crash.
class CSingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit CSingleInstance(const QString &identity = QString(), QObject *parent = nullptr);
    ~CSingleInstance() override;

    // True when another process holds the identity. The first call that finds
    // it free takes it for this process.
    bool isRunning();

    // A copy let through while another still runs ("-Auto") takes the
    // identity as soon as the old copy has gone, so later starts see it.
    void claimWhenFree(int intervalMs = 500);

    bool isPrimary() const { return m_primary; }
    QString lockPath() const;

    static QString defaultIdentity();
    // The identity a program at this path gets when it passes none.
    static QString identityFor(const QString &programPath);

private:
    bool tryClaim();

    QString m_identity;
    std::unique_ptr<QLockFile> m_lock;
    QTimer *m_retry = nullptr;
    bool m_primary = false;
};

#endif
