#ifndef STOREMARK_H
#define STOREMARK_H

#include <QByteArray>

// The mark every store the program writes carries, which no old file has:
// its text reads back as written (ReadStoredText reads a marked file's
// well-formed UTF-8 values as UTF-8, with no guess). Every reader of the
// format takes it for a comment.
namespace platform {

// An XML store: the comment right after the declaration (at the start when
// there is none), as TinyXML prints a comment of kXmlStoreMarkText.
extern const char kXmlStoreMark[]; // <!--ORV3 stored text: UTF-8-->
extern const char kXmlStoreMarkText[];
// An INI store: its first line (after a byte-order mark, if any), a
// comment for QSettings and every INI reader.
extern const char kIniStoreMark[]; // ; ORV3 stored text: UTF-8

// Whether the file's bytes carry either mark where it is written.
bool HasStoreMark(const QByteArray &bytes);

} // namespace platform

#endif
