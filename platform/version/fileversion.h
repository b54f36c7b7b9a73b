// The product version of a file, as the about box shows it.
//
// Callers rely on: the running program's version is the one this build was
// made with; any other file's version comes from the table "FileVersions.ini"
// in the file's folder (one "name=a.b.c.d" line per file, the name compared
// exactly), which stands in for the version resources of files that carry
// none here. A file without an entry, or with an entry that is not four
// numbers of 0 to 65535, has no version. A bare file name is looked up in
// the given folders in order, else in the program's folder and then the
// current folder.
#ifndef FILEVERSION_H
#define FILEVERSION_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

struct FileProductVersion
{
    // As the version record holds it: high and low 16 bits of the most and
    // of the least significant word.
    quint32 versionMS = 0;
    quint32 versionLS = 0;

    quint16 Part(int i) const
    {
        const quint32 word = i < 2 ? versionMS : versionLS;
        return quint16((i % 2 == 0) ? (word >> 16) : (word & 0xFFFF));
    }
};

// False when the file has no version.
bool GetFileProductVersion(const QString &file, FileProductVersion *out,
                           const QStringList &searchFolders = QStringList());

// The version the running program was built with.
FileProductVersion ProgramProductVersion();

// The part of a path after its last "/" or "\" (the whole text without one).
QString FileNameOfPath(const QString &path);

// The name of the table read in each folder.
inline QString FileVersionTableName() { return QStringLiteral("FileVersions.ini"); }

#endif
