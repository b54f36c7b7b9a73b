#ifndef XMLSTORE_H
#define XMLSTORE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

class TiXmlDocument;
class TiXmlElement;

// Helpers shared by the small XML stores of a user's folder.
namespace XmlStore {

// Reads the file for a store's Load: 0, -101 null or empty path, -102 the
// file is missing, not a regular file, unreadable or not well-formed.
int ReadFile(const char *path, TiXmlDocument *doc);
// Writes the document for a store's Save, replacing the file only when the
// whole document was written (ReplaceStoredFile): 0, -101 null or empty
// path, -102 not written. With damaged, what is stored there did not load
// and is kept beside it first.
[[nodiscard]] int WriteFile(const TiXmlDocument &doc, const char *path, bool damaged = false);
// Load of a store that remembers its file for a later Save: a path that
// cannot be kept whole in the field (null, empty or too long; a cut path
// would name another file) gives -101 and changes nothing. Otherwise the
// store is emptied, the path kept whatever follows, and the file read (-102
// when it cannot be) and parsed. *kept tells the store's Save whether the
// file must be left as it is: it is there but did not load (KeepsFile).
int LoadRemembered(const char *path, char *field, size_t width, bool *kept, const std::function<void()> &empty,
                   const std::function<int(const TiXmlDocument &)> &parse);
// Whether a load with that result leaves a file the store's Save must not
// replace: something is stored there (StoredFileExists) and it did not load.
// Such a file is the user's data all the same, kept byte for byte.
bool KeepsFile(int loadResult, const char *path);
// What a store's Save answers for a kept file.
const int kKeptFile = -102;
// Moves a kept file aside ("<path>.bad-<time>", SetStoredFileAside), so that
// the store's next Save writes a new one instead of refusing. The new name;
// empty when nothing was kept or the move failed (then *kept stays set).
// A kept file that has gone meanwhile clears *kept as well.
std::string SetKeptFileAside(const char *path, bool *kept);

// Whether a root of the store's own name holds another store's content
// (backup.xml and backupPeriod.xml share a root name, so do userlist.xml
// and userinfo.xml): no child element named in own (the ones this store
// writes), but a child element or root attribute named in foreign (the
// other store's), or, with foreign empty, any child element or attribute.
// Such a file does not load: saving over it would lose the other's data.
bool HoldsForeignContent(const TiXmlElement *root, std::initializer_list<const char *> own,
                         std::initializer_list<const char *> foreign = {});

// A number by the atoi rules (leading blanks, a sign, digits up to the first
// other character; no digits give 0), kept in the low 32 bits. Defined for
// any text, unlike atoi on an out-of-range value.
int32_t ToInt(const char *text);

// Reads the attribute into *out; false (and *out untouched) when it is missing.
bool ReadInt(const TiXmlElement *el, const char *name, int32_t *out);
bool ReadShort(const TiXmlElement *el, const char *name, int16_t *out);

void SetSigned(TiXmlElement *el, const char *name, int32_t value);
void SetUnsigned(TiXmlElement *el, const char *name, uint32_t value);
// A text field, read only up to its width, without what XML 1.0 cannot
// hold (CleanXmlText): TinyXML would write it as references or bytes that
// standard XML tools refuse.
std::string XmlText(const char *field, size_t width);
// Writes a fixed-width text field through XmlText.
void SetText(TiXmlElement *el, const char *name, const char *field, size_t width);

// Copies text into a fixed-width field, cut at a whole UTF-8 character so
// that it always fits with its terminator; null gives an empty field.
void CopyText(char *field, size_t width, const char *text);

// A new document with the declaration every store writes first.
void AddDeclaration(TiXmlDocument *doc);

} // namespace XmlStore

#endif
