/*
 * Answers how much space a path's file system has and where that file system is mounted. Both
 * public queries copy the installed replacement function under one shared mutex, then call it, or
 * the real query when none is set. The real queries start from the nearest existing path, so a
 * folder not yet created can be measured.
 */
#include "diskspace.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace platform {
namespace {

QMutex g_queryMutex;
DiskSpaceQuery g_query;
MountPointQuery g_mountQuery;

// The nearest existing folder of an absolute path (the path itself when it exists).
QString NearestExisting(const QString &path)
{
    QString probe = QDir::cleanPath(path);
    // With only /data present, /data/a/b becomes /data/a, then /data. The root is its own parent,
    // so without the second test a failing root would loop forever.
    while (!QFileInfo::exists(probe) && probe != QLatin1String("/"))
        probe = QFileInfo(probe).path();
    return probe;
}

QString realMountPoint(const QString &path)
{
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return QString();
    QString probe = NearestExisting(path);
    struct stat st;
    if (stat(QFile::encodeName(probe).constData(), &st) != 0)
        return QString();
    if (!S_ISDIR(st.st_mode))
        probe = QFileInfo(probe).path();
    // Up while the parent lies on the same file system.
    const dev_t device = st.st_dev;
    while (probe != QLatin1String("/")) {
        const QString parent = QFileInfo(probe).path();
        struct stat up;
        // Another device number means the parent lies beyond the mount, so probe is the mount
        // point.
        if (stat(QFile::encodeName(parent).constData(), &up) != 0 || up.st_dev != device)
            break;
        probe = parent;
    }
    return probe;
}

DiskSpace realQuery(const QString &path)
{
    DiskSpace r;
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !path.startsWith(QLatin1Char('/')))
        return r;
    const QString probe = NearestExisting(path);
    struct statvfs st;
    if (statvfs(QFile::encodeName(probe).constData(), &st) != 0)
        return r;
    r.ok = true;
    // statvfs counts blocks in units of f_frsize, so both totals are scaled by it, in 64 bits.
    r.totalBytes = quint64(st.f_blocks) * st.f_frsize;
    r.freeBytes = quint64(st.f_bfree) * st.f_frsize;
    return r;
}

} // namespace

DiskSpace QueryDiskSpace(const QString &path)
{
    DiskSpaceQuery q;
    {
        // Held only for the copy: a slow disk does not block other callers, and a replacement may
        // call the setters without deadlock.
        QMutexLocker lock(&g_queryMutex);
        q = g_query;
    }
    return q ? q(path) : realQuery(path);
}

QString MountPointOf(const QString &path)
{
    MountPointQuery q;
    {
        QMutexLocker lock(&g_queryMutex);
        q = g_mountQuery;
    }
    return q ? q(path) : realMountPoint(path);
}

void SetMountPointQuery(MountPointQuery query)
{
    QMutexLocker lock(&g_queryMutex);
    g_mountQuery = std::move(query);
}

void SetDiskSpaceQuery(DiskSpaceQuery query)
{
    QMutexLocker lock(&g_queryMutex);
    g_query = std::move(query);
}

} // namespace platform
