#ifndef REPLACEDOWNER_H
#define REPLACEDOWNER_H

#include <string>

struct stat;

// A save writes its new text into a file beside the stored one and renames
// it over; the new file is the running user's. Root saving a user's file (an
// administrator running the program once, a service start) would leave it
// root's, and under User owner-only: its user could no longer read it. So
// the new file, still open, takes the replaced file's owner and group first.
// Root always can; an ordinary user keeps at least the group where he
// belongs to it. Where the system refuses, the new file stays the running
// user's and the save goes ahead as before: for his own file nothing
// changes; another user's file that he may write (by its group or an ACL)
// becomes his, as every rename over it made it.
void TakeReplacedOwner(int fd, const struct stat &replaced);
// The same for the file at the target (links already followed); where there
// is none yet, the new file is one made in the target's folder
// (TakeFolderOwner).
void TakeReplacedOwner(int fd, const std::string &target);

// A file or folder root makes in a folder another user owns (his User
// folder) is that user's: it takes the folder's owner and group, so that his
// next run reads and writes it. Only root gives files away, and only what
// he made: a file or folder of root's that is no link and no second name of
// another file. Every writer calls one of these on what it has just made
// (a replaced file keeps its own owner instead: TakeReplacedOwner).
// The open descriptor of what was made at the path:
void TakeFolderOwner(int fd, const std::string &path);
// What was made at the path, never followed through a link:
void GiveToFolderOwner(const std::string &path);
// Makes the folder and each missing one above it (as mkdir -p), each given
// to its own folder's owner in turn; true when the folder is there.
bool MakeFolders(const std::string &folder);

#endif
