#ifndef XMLFILESAVE_H
#define XMLFILESAVE_H

#include <cstddef>
#include <string>

class TiXmlDocument;

// Writes the document with TinyXML's printer to a temporary file beside the
// target and renames it over the target, so that readers see either the old
// file or the whole new one, never a truncated one. The temporary file is
// readable by its owner only while it is written (the XML stores may hold
// device passwords); outside the User folder an existing target's
// permissions are given to it just before the rename, a new file stays
// owner-only; under User it is always owner-only (MakeOwnerOnly). Returns
// false when any step fails; the target is then left as it was.
bool SaveXmlDocumentAtomic(const TiXmlDocument &doc, const std::string &path);
// The same for bytes printed beforehand (PrintXmlDocument), so that a store
// can print under its lock and write and sync outside it.
bool SaveBytesAtomic(const std::string &bytes, const std::string &path);
// The call that syncs a written temporary file (fsync), replaceable by tests
// to hold a save at that point; null restores fsync.
using FileSyncFunction = int (*)(int fd);
void SetFileSyncFunction(FileSyncFunction sync);
// The document exactly as TinyXML's printer writes it to a file.
std::string PrintXmlDocument(const TiXmlDocument &doc);

// Parses the file into the document (which is emptied first). Only a
// regular file is read: a folder or a device under that name reads as
// unreadable instead of being handed to the parser, which would take a
// folder's reported size for its length. A file holding a NUL byte is
// unreadable too: the parser would stop there and keep only what came
// before. So is a file nested deeper than the parser can take (256 levels,
// checked before it parses). Returns false when the file is missing, not a
// regular file, unreadable, too deep or not well-formed.
// Text is never dropped for its encoding: a file whose declaration names
// another encoding is read in it, and a value that is not UTF-8 in a file
// that names none is read in the system code page (platform/codepage.h).
// The document then says UTF-8, as every store writes it. *recoded (when
// given) tells whether any text was read so: the file on disk then differs
// from what a save writes, and its store keeps it (MoveStoredFileAside)
// before the first write that changes it.
bool LoadXmlDocument(TiXmlDocument *doc, const std::string &path, bool *recoded = nullptr);

// The text without what XML 1.0 cannot hold: control characters but tab,
// line feed and carriage return, U+FFFE and U+FFFF, and bytes that are not
// part of a well-formed UTF-8 character (a stray byte, a cut sequence, an
// overlong form, a surrogate, or beyond U+10FFFF). TinyXML would write them
// as they are or as references, which other XML readers refuse. Loading a
// document (LoadXmlDocument) drops what is left of them after reading the
// file's encoding, so that what a store saves again is always well-formed.
std::string CleanXmlText(const char *text, size_t length);

// Whether something is stored under the path that a save would replace
// and lose: anything but a missing path or an empty regular file.
bool StoredFileExists(const std::string &path);

// Removes the "<path>.tmp-XXXXXX" files that interrupted saves of this
// path left behind; the number removed.
int RemoveStaleSaveFiles(const std::string &path);

// Moves whatever is stored under the path (a file that does not load) to a
// free name beside it, "<path>.bad-<yyyyMMdd-HHmmss>" with "-2", "-3", ...
// when that is taken, so that a save never writes over it and the user can
// still recover it. The new name, or empty when nothing was moved. The user
// is told of every move (TellStoredFileSetAside).
std::string SetStoredFileAside(const std::string &path);
// The same move without telling: for a caller that holds a lock the notice
// must not wait under; it tells (TellStoredFileSetAside) once it let go.
std::string MoveStoredFileAside(const std::string &path);

#endif
