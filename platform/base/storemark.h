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

// Just past the end of the XML declaration that starts at `at` ("<?xml",
// in any case), as TinyXML reads one: its '>' outside the values of its
// version, encoding and standalone, whatever those hold (line ends, "?>").
// -1 where there is none, where the parser fails on one of those values
// or where a value's quote is never closed (the parser takes the rest of
// the text for the value, so no document follows).
int XmlDeclarationEnd(const QByteArray &bytes, int at);

} // namespace platform

#endif
