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
// The same for the file at the target (links already followed); nothing
// where there is none yet.
void TakeReplacedOwner(int fd, const std::string &target);

#endif
