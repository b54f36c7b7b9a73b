#ifndef SAVEREFUSAL_H
#define SAVEREFUSAL_H

#include <string>

// Why a store's save was refused, told by the errno of the step that failed
// (or by a file read-only for the user). One rule for every store: only a
// file the running user may not write (FileReadOnlyForUser) drops the change
// it was to hold; any other refusal keeps the change waiting, and the
// store's next save (its save thread's tick, the user's next OK) writes it as
// soon as the disk lets it.
enum class SaveRefusal {
    None,
    MadeReadOnly, // the file is read-only for the user (FileReadOnlyForUser): left as it is
    DiskReadOnly, // EROFS: the file system is read-only for now (a remount after a disk error, a share)
    NotPermitted, // EACCES, EPERM: the folder (or the file) may not be written
    NoRoom,       // ENOSPC, EDQUOT, EFBIG: the disk (or the user's quota) is full
    Held,         // EWOULDBLOCK: another program holds the file's lock
    Other,        // anything else (EIO, ...)
};

// The error a save notes when it leaves a file read-only for the user; no
// errno has that value.
const int kMadeReadOnlyError = -1;

// The refusal an error noted by a save stands for; 0 is None.
SaveRefusal SaveRefusalOf(int error);

// Whether the file a save would write (links already followed) is one the
// running user may not write, so that every store leaves it as it is: a
// regular file, on a file system that may be written, whose owner's write
// bit is off (for root, who may open any file for writing, the bit is what
// says it) or that the system refuses the user for writing (its mode, its
// owner, an ACL, an immutable flag). A save writes its text beside the file
// and renames it over, which a folder everyone may write would let any user
// do: only the file's own rights say whether he may change it. A file
// system mounted read-only (after a disk error, a share exported so)
// refuses only for a while, and a folder that may not be written says
// nothing of the file: those keep the change waiting.
bool FileReadOnlyForUser(const std::string &target);

// Why the last save of this thread that failed was refused: an errno value
// or kMadeReadOnlyError, noted by the save where it failed; 0 when the last
// save got through.
void NoteSaveError(int error);
int LastSaveError();

#endif
