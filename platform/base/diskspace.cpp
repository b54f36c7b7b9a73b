#include "diskspace.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <sys/statvfs.h>

namespace platform {
namespace {

QMutex g_queryMutex;
DiskSpaceQuery g_query;

DiskSpace realQuery(const QString &path)
{
    DiskSpace r;
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !path.startsWith(QLatin1Char('/')))
        return r;
    QString probe = QDir::cleanPath(path);
    while (!QFileInfo::exists(probe) && probe != QLatin1String("/"))
        probe = QFileInfo(probe).path();
    struct statvfs st;
    if (statvfs(QFile::encodeName(probe).constData(), &st) != 0)
        return r;
    r.ok = true;
    r.totalBytes = quint64(st.f_blocks) * st.f_frsize;
    r.freeBytes = quint64(st.f_bfree) * st.f_frsize;
    return r;
}

} // namespace

DiskSpace QueryDiskSpace(const QString &path)
{
    DiskSpaceQuery q;
    {
        QMutexLocker lock(&g_queryMutex);
        q = g_query;
    }
    return q ? q(path) : realQuery(path);
}

void SetDiskSpaceQuery(DiskSpaceQuery query)
{
    QMutexLocker lock(&g_queryMutex);
    g_query = std::move(query);
}

} // namespace platform
