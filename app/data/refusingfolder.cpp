/*
 * Repeats only the check that fits the last refusal, on the folder of the resolved save target,
 * and answers true when that check cannot be made for a read-only or full disk.
 */
#include "refusingfolder.h"

#include "core/saverefusal.h"
#include "diskspace.h"
#include "storedfile.h"

#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>
#include <unistd.h>

bool FolderMayTakeFile(const std::string &path, int refusedError, size_t bytes)
{
    const QString target = QFile::decodeName(QByteArray::fromStdString(SaveTarget(path)));
    const QString folder = QFileInfo(target).absolutePath();
    const QByteArray name = QFile::encodeName(folder);
    switch (SaveRefusalOf(refusedError)) {
    case SaveRefusal::DiskReadOnly: {
        struct statvfs fs;
        return ::statvfs(name.constData(), &fs) != 0 || !(fs.f_flag & ST_RDONLY);
    }
    case SaveRefusal::NoRoom: {
        // The new file is written whole beside the old one before it replaces it.
        const platform::DiskSpace space = platform::QueryDiskSpace(folder);
        // Free space must exceed the size: 1000 bytes need at least 1001 free.
        return !space.ok || space.freeBytes > bytes;
    }
    case SaveRefusal::NotPermitted:
        // Creating a file in a folder takes both write and search permission.
        return ::access(name.constData(), W_OK | X_OK) == 0;
    default:
        return true;
    }
}
