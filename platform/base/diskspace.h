#ifndef DISKSPACE_H
#define DISKSPACE_H

#include <QString>
#include <QtGlobal>
#include <functional>

// Free and total space of the file system that holds a path (a path's
// "drive" is its mount point). The query is replaceable so that tests can
// fake a full or unreadable disk.
namespace platform {

struct DiskSpace
{
    bool ok = false;
    quint64 totalBytes = 0;
    quint64 freeBytes = 0; // every free byte, not only those open to this user
};

using DiskSpaceQuery = std::function<DiskSpace(const QString &path)>;

// Absolute paths only; a path that does not exist yet is measured at its
// nearest existing parent. Anything else fails (ok false).
DiskSpace QueryDiskSpace(const QString &path);

// Replaces the query for the whole process; an empty function restores the
// real one.
void SetDiskSpaceQuery(DiskSpaceQuery query);

// The mount point of the file system that holds a path (its "drive"),
// measured at the nearest existing folder; empty for a relative or empty
// path. Replaceable like the space query.
using MountPointQuery = std::function<QString(const QString &path)>;
QString MountPointOf(const QString &path);
void SetMountPointQuery(MountPointQuery query);

} // namespace platform

#endif
