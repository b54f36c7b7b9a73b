#ifndef STOREDFILE_H
#define STOREDFILE_H

#include <functional>
#include <string>

// What happens to the user's stored files beyond reading and writing them:
// the one way a file set aside is told, and owner-only modes under User.

// Told once for every stored file that did not load and was moved aside
// (SetStoredFileAside): the path it had and the name it now has. Called on
// the thread that moved it. Without a notice the two names go to the debug
// output; the widgets install one that shows them in a message box.
// Setting one gives back the one it replaces.
using StoredFileNotice = std::function<void(const std::string &path, const std::string &aside)>;
StoredFileNotice SetStoredFileNotice(StoredFileNotice notice);
void TellStoredFileSetAside(const std::string &path, const std::string &aside);

// Told when a file set aside took with it something beyond its own
// content (the key that opens the stored passwords): textKey is the
// language-file key of the text that says what no longer works, aside the
// name the old file is kept under. Without a warning set, both go to the
// debug output. Setting one gives back the one it replaces.
using StoredFileWarning = std::function<void(const std::string &textKey, const std::string &aside)>;
StoredFileWarning SetStoredFileWarning(StoredFileWarning warning);
void WarnStoredFileSetAside(const std::string &textKey, const std::string &aside);

// Everything under the "User" folder may hold passwords: a file there is
// made 0600 and every folder from its own up to and including "User" 0700.
// A path that lies under no folder named "User" is left as it is. True
// when the path lies under one (whether or not every change took).
bool MakeOwnerOnly(const std::string &path);
// Whether the path lies under a folder named "User".
bool UnderUserFolder(const std::string &path);
// What earlier runs or other programs left of the stores under the "User"
// folder: the folder (followed once when it is a symbolic link to one),
// each user folder in it and its "maps" folder 0700, the regular files
// directly in them 0600. Recordings and pictures further down are not
// walked: every writer makes its own files owner-only.
void MakeStoresOwnerOnly(const std::string &userRoot);

#endif
