#ifndef XMLFILESAVE_H
#define XMLFILESAVE_H

#include <cstddef>
#include <string>

struct stat;

class TiXmlDocument;

// Writes the document with TinyXML's printer as a store's save
// (ReplaceStoredFile, telling the user of a copy it kept).
[[nodiscard]] bool SaveXmlDocumentAtomic(const TiXmlDocument &doc, const std::string &path);
// Writes the bytes to a temporary file beside the target and renames it
// over the target, so that readers see either the old file or the whole new
// one, never a truncated one. The target is the path, or where the path's
// symbolic link leads (SaveTarget): a link stays a link. The temporary file is readable by its owner
// only while it is written (the XML stores may hold device passwords);
// outside the User folder an existing target's permissions are given to it
// just before the rename, a new file stays owner-only; under User (the
// path or its target) it is always owner-only (MakeOwnerOnly). Returns false when any step fails, or
// when the target is a file the user made read-only (StoredFileIsReadOnly); the target is then left as it
// was, and LastSaveError (core/saverefusal.h) says why: the errno of the step that failed, or
// kMadeReadOnlyError.
// Bytes printed beforehand (PrintXmlDocument), so that a store can print
// under its lock and write and sync outside it.
[[nodiscard]] bool SaveBytesAtomic(const std::string &bytes, const std::string &path);
// The same, *written (when given) the new file's own status, taken from the
// file written before it is renamed over the target: what another program
// renames there after it is not taken for it.
[[nodiscard]] bool SaveBytesAtomic(const std::string &bytes, const std::string &path, struct stat *written);
// The call that syncs a written temporary file (fsync), replaceable by tests
// to hold a save at that point; null restores fsync.
using FileSyncFunction = int (*)(int fd);
void SetFileSyncFunction(FileSyncFunction sync);
// The document exactly as TinyXML's printer writes it to a file, with the
// program's mark (platform::kXmlStoreMark) after its declaration: the text
// reads back as written, by construction.
std::string PrintXmlDocument(const TiXmlDocument &doc);
// Whether a file holding `current` holds what was printed: the same bytes,
// or the same but for the mark (nothing in it changed).
bool HoldsPrinted(const std::string &current, const std::string &printed);
// The same for the file at the path (false when it cannot be read).
bool FileHoldsPrinted(const std::string &path, const std::string &printed);

// Parses the file into the document (which is emptied first). Only a
// regular file is read: a folder or a device under that name reads as
// unreadable instead of being handed to the parser, which would take a
// folder's reported size for its length.
// The whole file is read in one encoding judged by its bytes and the
// encoding its declaration names (platform::ReadStoredText: UTF-8 unless
// the bytes say otherwise, UTF-16 or UTF-32 after its byte-order mark; a
// UTF-8 file's few odd bytes read as U+FFFD or, a value in the system code
// page, in it). Padding after the end (NUL bytes a crash left, DOS
// end-of-file bytes, with line ends among them) is no part of the text:
// what stands before it is read, whole where it is a whole document, else
// as a cut (salvage). A text holding a NUL character before that is
// unreadable: the parser would stop there and keep only what came before. So is a text nested
// deeper than the parser can take (256 levels, checked before it parses).
// Returns false when the file is missing, not a regular file, unreadable,
// too deep or not well-formed. The document then says UTF-8, as every
// store writes it. *convertedFrom (when given) says how the file was read
// when that did not keep every byte of it as a character (the file on disk
// then differs from what a save writes, and is kept before the first write
// that changes it): the encoding it was decoded from, or "UTF-8" for a
// UTF-8 file that lost bytes to U+FFFD or named an encoding it is not in.
// It is empty for a file read as it is.
// *readWhole (when given) says whether the parser took every element of the
// text: false where it left some out (a declaration whose quoted value runs
// on into the elements after it, text before the end that stops it, an
// element inside a node it skips). The document then holds what could be
// read: after a declaration that ran on, the text read again with a plain
// declaration in its place where that reads whole. Such a file is treated
// as one that did not load by every save (ReplaceStoredFile): kept beside
// itself before the first write that changes it.
// What the parser would misread is read as it stands (XmlReadText): a
// processing instruction holding '>', a stylesheet declaration, a document
// type with an internal subset (whatever quotes, comments and instructions
// it holds), the internal entities it declares expanded where the text
// uses them (a file using an external one is not read whole).
// With salvage, a text the parser refuses (cut short, or damaged further
// on) reads as what comes before the damage, its open elements closed
// (XmlReadText::CloseCutText), not read whole.
bool LoadXmlDocument(TiXmlDocument *doc, const std::string &path, std::string *convertedFrom = nullptr,
                     bool *readWhole = nullptr, bool salvage = false);
// How LoadXmlDocument reads the file when that does not keep every byte of
// it as a character (its *convertedFrom); empty for a file read as it is
// (or missing).
std::string StoredFileEncoding(const std::string &path);

// The text without what XML 1.0 cannot hold: control characters but tab,
// line feed and carriage return, U+FFFE and U+FFFF, and bytes that are not
// part of a well-formed UTF-8 character (a stray byte, a cut sequence, an
// overlong form, a surrogate, or beyond U+10FFFF). TinyXML would write them
// as they are or as references, which other XML readers refuse. Loading a
// document (LoadXmlDocument) drops what is left of them after reading the
// file's encoding, so that what a store saves again is always well-formed.
std::string CleanXmlText(const char *text, size_t length);

// Whether something is stored under the path that a save would replace
// and lose: anything but a missing path or an empty regular file, judged
// through a link at what a save writes (SaveTarget).
bool StoredFileExists(const std::string &path);

// Removes the "<path>.tmp-XXXXXX" files that interrupted saves of this
// path left behind (beside its link's target too), with what a settings save makes beside such a copy
// (its ".lock", its own ".XXXXXX" and ".tmp-XXXXXX" files); the number
// removed.
int RemoveStaleSaveFiles(const std::string &path);

// Keeps whatever is stored under the path beside it, byte for byte, under
// a free name "<path>.<kind>-<yyyyMMdd-HHmmss>" ("-2", "-3", ... when that
// is taken): kind "bad" for a file that did not load, the name of its
// encoding for one read from another ("utf-8" for a UTF-8 file that lost
// bytes to U+FFFD or named an encoding it is not in). A regular file is copied and stays at
// its name until a save replaces it (a symbolic link's regular target is
// copied beside the link, and the link stays); anything else there (a
// folder, a device, a link to one) could never be written over and is
// moved. The new name, or empty
// when nothing was kept. Nothing is told.
[[nodiscard]] std::string CopyStoredFileAside(const std::string &path, const std::string &kind = "bad");
// The same for a file that did not load, told to the user
// (TellStoredFileSetAside).
[[nodiscard]] std::string SetStoredFileAside(const std::string &path);

// What a save kept of the file it replaced: the copy's name (empty when
// none) and the encoding the file was read from (empty for a file that did
// not load).
struct KeptOriginal
{
    std::string aside;
    std::string from;
};
// Writes the bytes over the path (SaveBytesAtomic) as a store's save.
// Nothing is written when the file there holds the bytes already (or them
// but for the mark, HoldsPrinted), or holds the same document in another
// encoding, or all that could be read of it when it is not read whole. A
// file there whose read did not keep every byte as a character (read from
// another encoding, bytes lost to U+FFFD, a declaration ignored), or that
// did not load (damaged) or was not read whole (LoadXmlDocument's
// readWhole, judged here of the file as it is), is first kept beside it
// (CopyStoredFileAside). A file the user made read-only is left as it is:
// false, told once (TellStoredFileReadOnly). When the write fails the copy is removed again,
// so that the original is exactly where it was, and false returned. After a false
// LastSaveError says why, as for SaveBytesAtomic. Once
// written, the user is told of the copy, or, with kept given, the caller
// tells it (TellKeptOriginal) when it holds no lock.
[[nodiscard]] bool ReplaceStoredFile(const std::string &bytes, const std::string &path, bool damaged, KeptOriginal *kept = nullptr);
void TellKeptOriginal(const std::string &path, const KeptOriginal &kept);

#endif
