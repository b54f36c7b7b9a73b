#ifndef SAVELINKS_H
#define SAVELINKS_H

#include <string>

// Where a save of the path writes: the path itself when it is no symbolic
// link, else where the link leads, so that a link the user made stays one
// and its target gets the new text (as QSettings' saves do). A chain is
// followed to its end, a relative link read from the link's own folder; a
// link that leads nowhere gives the name it names, which the save then
// makes. A chain that does not end (a loop, more than 40 links) gives the
// path itself.
//
// A link another user placed is never followed: only one owned by the
// running user, by root or by the owner of the folder it stands in (the
// kernel's rule for links in shared folders, here for every folder). Root
// saving a user's files would otherwise write wherever a user who may
// write that folder points him. Where a link the running user does not own
// is followed, what it leads to must be its owner's too (or, not there
// yet, be made in a folder of his): a user's own link does not lead root
// to another's file either. *refused (when given) says whether a link was
// not followed; the path itself is then given, and a save leaves it as it
// is (SaveLeavesFile).
std::string FollowSaveLinks(const std::string &path, bool *refused = nullptr);

// Whether a save of the path must leave it as it is: a link on the way
// that is not followed (FollowSaveLinks), or a file at its end read-only
// for the running user (FileReadOnlyForUser).
bool SaveLeavesFile(const std::string &path);

#endif
