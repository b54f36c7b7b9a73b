// A file system that fills: while it is armed, every write to a file under
// one folder takes its bytes from one room. The write that meets the end of
// the room writes what is left of it and reports that much; the next fails
// with ENOSPC, as the kernel does on a disk that has just filled. The
// process's write() is replaced (fillingdisk.cpp), so that every writer on
// the program's real path meets it, Qt's file classes included.
#ifndef FILLINGDISK_H
#define FILLINGDISK_H

#include <QString>
#include <QtGlobal>

namespace FillingDisk {

// From now on, writes under the folder get `room` bytes in all; with a
// name given, only writes to the folder's own files whose names start with
// it (a save's "Config.ini.XXXXXX" and "Config.ini.lock" for "Config.ini").
void Arm(const QString &folder, qint64 room, const QString &name = QString());
// Writes go through in full again.
void Disarm();
// Bytes written under the folder since Arm().
qint64 Written();
// Whether a write met the end of the room since Arm().
bool Filled();

// Armed for one scope.
class Armed
{
public:
    Armed(const QString &folder, qint64 room, const QString &name = QString()) { Arm(folder, room, name); }
    ~Armed() { Disarm(); }
    Armed(const Armed &) = delete;
    Armed &operator=(const Armed &) = delete;
};

} // namespace FillingDisk

#endif
