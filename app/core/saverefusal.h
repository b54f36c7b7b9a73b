#ifndef SAVEREFUSAL_H
#define SAVEREFUSAL_H

#include <string>

// Why a store's save was refused, told by the errno of the step that failed
// (or by the user's read-only file). One rule for every store: only a file
// the user made read-only drops the change it was to hold; any other refusal
// keeps the change waiting, and the store's next save (its save thread's
// tick, the user's next OK) writes it as soon as the disk lets it.
enum class SaveRefusal {
    None,
    MadeReadOnly, // the user made the file read-only (FileMadeReadOnly)
    DiskReadOnly, // EROFS: the file system is read-only for now (a remount after a disk error, a share)
    NotPermitted, // EACCES, EPERM: the folder (or the file) may not be written
    NoRoom,       // ENOSPC, EDQUOT, EFBIG: the disk (or the user's quota) is full
    Held,         // EWOULDBLOCK: another program holds the file's lock
    Other,        // anything else (EIO, ...)
};

// The error a save notes when it leaves a file the user made read-only; no
// errno has that value.
const int kMadeReadOnlyError = -1;

// The refusal an error noted by a save stands for; 0 is None.
SaveRefusal SaveRefusalOf(int error);

// Whether the file a save would write (links already followed) is one the
// user made read-only: a regular file whose owner's write bit is off, on a
// file system that may be written. Root may open any file for writing, so
// the bit is what says it, for every user alike; a file system mounted
// read-only (after a disk error, a share exported so) says nothing of the
// user's will, and neither does a folder or file another user owns.
bool FileMadeReadOnly(const std::string &target);

// Why the last save of this thread that failed was refused: an errno value
// or kMadeReadOnlyError, noted by the save where it failed; 0 when the last
// save got through.
void NoteSaveError(int error);
int LastSaveError();

#endif
