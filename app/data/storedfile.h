#ifndef STOREDFILE_H
#define STOREDFILE_H

#include <functional>
#include <string>

// What happens to the user's stored files beyond reading and writing them:
// the one way a file set aside is told, and owner-only modes under User.

// Told once for every stored file that did not load and was kept aside
// (SetStoredFileAside): the path it had and the name it now has. Called on
// the thread that moved it. Without a notice the two names go to the debug
// output; the widgets install one that shows them in a message box.
// Setting one gives back the one it replaces.
using StoredFileNotice = std::function<void(const std::string &path, const std::string &aside)>;
StoredFileNotice SetStoredFileNotice(StoredFileNotice notice);
void TellStoredFileSetAside(const std::string &path, const std::string &aside);

// Told once for every stored file read from another encoding that a save
// has rewritten as UTF-8: the path, the name its original is kept under and
// the encoding it was read from ("UTF-8" for a UTF-8 file that lost bytes
// to U+FFFD or named an encoding it is not in). Without a notice the three go to the
// debug output. Setting one gives back the one it replaces.
using StoredFileConvertedNotice =
    std::function<void(const std::string &path, const std::string &original, const std::string &encoding)>;
StoredFileConvertedNotice SetStoredFileConvertedNotice(StoredFileConvertedNotice notice);
void TellStoredFileConverted(const std::string &path, const std::string &original, const std::string &encoding);

// Told when a file set aside took with it something beyond its own
// content (the key that opens the stored passwords), or when a stored file
// could not be saved: textKey is the language-file key of the text that
// says what happened, aside the name of the file it concerns. Without a warning set, both go to the
// debug output. Setting one gives back the one it replaces.
using StoredFileWarning = std::function<void(const std::string &textKey, const std::string &aside)>;
StoredFileWarning SetStoredFileWarning(StoredFileWarning warning);
void WarnStoredFileSetAside(const std::string &textKey, const std::string &aside);

// A stored file read-only for the running user is left as it is by every
// store's save, even where its folder would let a rename replace it, and so
// is a link another user placed (SaveLeavesFile): a
// regular file (judged through a link at what a save writes, SaveTarget),
// on a file system that may be written, whose owner's write bit is off or
// that the system does not let the user write (another user's file, an ACL;
// FileReadOnlyForUser), for root the owner's bit. A file system mounted
// read-only, a folder that may not be written or a full disk refuse a save
// as well, but only for a while: the change waits for the next save.
bool StoredFileIsReadOnly(const std::string &path);
// Told when a save left a read-only file as it is, so that the change it
// held is not saved (textKey kStoredFileReadOnlyKey, through the warning
// above): once for the file until one of its saves gets through
// (ForgetStoredFileReadOnly), not at every later try. Nothing keeps the
// change to write it once the file can be written again.
extern const char kStoredFileReadOnlyKey[];
void TellStoredFileReadOnly(const std::string &path);
void ForgetStoredFileReadOnly(const std::string &path);

// The file a save of the path writes (FollowSaveLinks): where a link the
// user made leads, never through a link another user placed (the path
// itself is then given, and the save leaves it: StoredFileIsReadOnly).
std::string SaveTarget(const std::string &path);

// A warning about a state that passes (a full disk), or the news that it
// has passed. Whatever shows it later asks stillTrue() when its turn
// comes and drops it when that no longer holds; shown() is called once it
// is shown. Good news is shown without the warning picture. Without a
// handler set it goes to the warning above at once (as shown).
struct StoredFileStateNotice {
    std::function<bool()> stillTrue;
    std::function<void()> shown;
    bool good = false;
};
using StoredFileStateWarning =
    std::function<void(const std::string &textKey, const std::string &aside, const StoredFileStateNotice &state)>;
StoredFileStateWarning SetStoredFileStateWarning(StoredFileStateWarning warning);
void WarnStoredFileState(const std::string &textKey, const std::string &aside, const StoredFileStateNotice &state);

// Everything under the "User" folder may hold passwords: a file there is
// made 0600 (0400 when its owner's write bit is off: a file made read-only
// stays so) and every folder from its own up to and including "User" 0700.
// A path that lies under no folder named "User" is left as it is. True
// when the path lies under one (whether or not every change took).
bool MakeOwnerOnly(const std::string &path);
// Whether the path lies under a folder named "User".
bool UnderUserFolder(const std::string &path);
// What earlier runs or other programs left of the stores under the "User"
// folder: the folder (followed once when it is a symbolic link to one),
// each user folder in it and its "maps" folder 0700, the regular files
// directly in them 0600 (read-only ones 0400). Recordings and pictures further down are not
// walked: every writer makes its own files owner-only.
void MakeStoresOwnerOnly(const std::string &userRoot);

#endif
