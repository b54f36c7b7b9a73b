/*
 * Claims an identity for this process with a write lock on a file, so that a later copy can tell
 * that one runs. tryClaim does the work for both isRunning and claimWhenFree: it first asks the
 * set of identities held in this process, then opens and locks the file, and keepIfInPlace accepts
 * the lock only if the path still leads to the locked file. When the lock is refused, lockHolder
 * and runsThisProgram decide between giving way and replacing the file. The descriptor in m_fd
 * must stay open as long as the claim lasts.
 */
#include "singleinstance.h"

#include "debugout.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Record locks do not conflict inside one process: the identities this
// process holds are kept here.
QMutex g_heldMutex;
QSet<QString> g_held;

QByteArray ExeOf(const QByteArray &proc)
{
    char buffer[4096];
    const ssize_t n = ::readlink(proc.constData(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return QByteArray();
    QByteArray path(buffer, int(n));
    // A program file replaced while it runs.
    if (path.endsWith(" (deleted)"))
        path.chop(10);
    return path;
}

struct flock WholeFile(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

} // namespace

CSingleInstance::CSingleInstance(const QString &identity, QObject *parent)
    : QObject(parent)
    , m_identity(identity.isEmpty() ? defaultIdentity() : identity)
{
}

CSingleInstance::~CSingleInstance()
{
    release();
}

void CSingleInstance::release()
{
    // Closing drops the lock, so it comes before the identity leaves g_held: in the other order,
    // another object of this process could lock the file in between and lose that lock to this
    // close, as closing any descriptor of a file drops the process's record locks on it.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_primary) {
        QMutexLocker locker(&g_heldMutex);
        g_held.remove(m_identity);
    }
    m_primary = false;
}

QString CSingleInstance::defaultIdentity()
{
    return identityFor(QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString());
}

QString CSingleInstance::identityFor(const QString &programPath)
{
    // Symbolic links are resolved, so a program started through one gets the same identity; a path
    // that does not exist gives an empty string, leaving only the user to tell identities apart.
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

qint64 CSingleInstance::lockHolder(const QString &lockPath)
{
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct flock probe = WholeFile(F_WRLCK);
    qint64 pid = 0;
    // The query sets l_type to F_UNLCK when nothing conflicts, and this process's own lock never
    // conflicts, so that gives 0 as well.
    if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
        pid = probe.l_pid;
    ::close(fd);
    return pid;
}

bool CSingleInstance::runsThisProgram(qint64 pid)
{
    const QByteArray own = ExeOf("/proc/self/exe");
    const QByteArray other = ExeOf("/proc/" + QByteArray::number(pid) + "/exe");
    if (other.isEmpty()) {
        // Gone, or not ours to look at: only a process that is still there counts.
        return errno != ENOENT && ::kill(pid_t(pid), 0) == 0;
    }
    return other == own;
}

bool CSingleInstance::lockFile(int fd)
{
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_SETLK, &lock) != 0)
        return false;
    // What QLockFile writes, so that tools reading such files find the holder.
    const QByteArray info = QByteArray::number(qint64(::getpid())) + '\n'
        + QCoreApplication::applicationName().toUtf8() + '\n' + QHostInfo::localHostName().toUtf8() + '\n';
    // Emptied only once the lock is held: a copy that was refused leaves the holder's details
    // intact.
    if (::ftruncate(fd, 0) == 0) {
        ssize_t written = ::pwrite(fd, info.constData(), size_t(info.size()), 0);
        (void)written;
    }
    return true;
}

bool CSingleInstance::keepIfInPlace(int fd, const QByteArray &file)
{
    struct stat locked = {}, there = {};
    if (::fstat(fd, &locked) != 0 || ::stat(file.constData(), &there) != 0 || locked.st_ino != there.st_ino
        || locked.st_dev != there.st_dev) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_primary = true;
    QMutexLocker locker(&g_heldMutex);
    g_held.insert(m_identity);
    return true;
}

bool CSingleInstance::tryClaim()
{
    if (m_primary)
        return true;
    {
        // Comes before the open, since a lock attempt would succeed against this process's own
        // lock.
        QMutexLocker locker(&g_heldMutex);
        if (g_held.contains(m_identity))
            return false;
    }
    const QString path = lockPath();
    const QByteArray file = QFile::encodeName(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Nothing of this user's holds a file this user cannot open.
            OutputDebugText(QStringLiteral("single instance: %1 cannot be opened").arg(path));
            return true;
        }
        if (lockFile(fd)) {
            // The file may have been replaced between the open and the lock.
            if (keepIfInPlace(fd, file))
                return true;
            continue;
        }
        ::close(fd);
        const qint64 holder = lockHolder(path);
        if (holder == 0)
            continue; // released in between
        if (runsThisProgram(holder))
            return false;
        // A process that runs another program holds it: this program's lock is not its to keep.
        OutputDebugText(QStringLiteral("single instance: lock held by process %1, not this program; replaced").arg(holder));
        // The new file sits beside the old one so that rename swaps it in as one step, and it is
        // locked before that, so no other copy finds it at the path unlocked. The old holder keeps
        // its lock, but on a file that no longer has this name.
        QByteArray temp = file + ".XXXXXX";
        const int fresh = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fresh < 0)
            return true;
        if (!lockFile(fresh) || ::rename(temp.constData(), file.constData()) != 0) {
            ::unlink(temp.constData());
            ::close(fresh);
            return true;
        }
        if (keepIfInPlace(fresh, file))
            return true;
    }
    // Three rounds without a kept lock count as another copy running.
    return false;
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
            // The timer is still emitting its signal here, so it is deleted later, from the event
            // loop.
            m_retry->deleteLater();
            m_retry = nullptr;
        }
    });
    m_retry->start(intervalMs);
}
