#ifndef INIFILEREPLACE_H
#define INIFILEREPLACE_H

#include <QByteArray>
#include <QString>

// The new text of a settings file, written beside it and renamed into its
// place, so that a reader sees either the old file or the whole new one.
// The errno of the step that failed is kept: it tells the user why a save
// was refused (a read-only file system, a folder that may not be written, a
// full disk), never a guess made afterwards.
class CIniFileReplacement
{
public:
    // For the file at the path; a symbolic link stays one, the text goes to
    // where it leads (as QSettings' saves do).
    explicit CIniFileReplacement(const QString &path);
    // A text not put in place goes.
    ~CIniFileReplacement();
    CIniFileReplacement(const CIniFileReplacement &) = delete;
    CIniFileReplacement &operator=(const CIniFileReplacement &) = delete;

    // Writes the bytes into a new file beside the target, reads them back
    // from it (a disk that took only part of a write is caught here) and
    // syncs it. It gets the target's owner and group (TakeReplacedOwner) and
    // its mode; a new file the mode the umask gives.
    bool Write(const QByteArray &bytes);
    // Renames the written text over the target.
    bool Commit();
    // The errno of the step that failed; 0 while none has.
    int Error() const { return m_error; }

private:
    bool Fail(int error);

    QByteArray m_target;
    QByteArray m_temp; // empty once renamed or removed
    int m_error = 0;
};

// Writes all the bytes to the descriptor (a write that takes nothing is a
// full disk: errno ENOSPC); false with errno set where a write failed.
bool IniWriteAll(int fd, const QByteArray &bytes);

// Where a save of the path writes: the path, or where its link leads
// (FollowSaveLinks: never through a link another user placed).
QString IniSaveTarget(const QString &path);

#endif
