#include "singleinstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

CSingleInstance::CSingleInstance(const QString &identity, QObject *parent)
    : QObject(parent)
    , m_identity(identity.isEmpty() ? defaultIdentity() : identity)
{
}

CSingleInstance::~CSingleInstance() = default;

QString CSingleInstance::defaultIdentity()
{
    return identityFor(QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString());
}

QString CSingleInstance::identityFor(const QString &programPath)
{
    const QString path = QFileInfo(programPath).canonicalFilePath();
    const QByteArray user = qgetenv("USER");
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8() + '|' + user,
                                                     QCryptographicHash::Sha1).toHex();
    return QStringLiteral("orv3-") + QString::fromLatin1(hash.left(16));
}

QString CSingleInstance::lockPath() const
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QLatin1Char('/') + m_identity + QStringLiteral(".lock");
}

bool CSingleInstance::tryClaim()
{
    if (m_primary)
        return true;
    if (!m_lock) {
        m_lock.reset(new QLockFile(lockPath()));
        // A lock is never stale while its process lives; QLockFile clears the
        // lock of a process that has gone.
        m_lock->setStaleLockTime(0);
    }
    m_primary = m_lock->tryLock(0);
    return m_primary;
}

bool CSingleInstance::isRunning()
{
    return !tryClaim();
}

void CSingleInstance::claimWhenFree(int intervalMs)
{
    if (m_primary || m_retry)
        return;
    m_retry = new QTimer(this);
    connect(m_retry, &QTimer::timeout, this, [this]() {
        if (tryClaim()) {
            m_retry->stop();
            m_retry->deleteLater();
            m_retry = nullptr;
        }
    });
    m_retry->start(intervalMs);
}
