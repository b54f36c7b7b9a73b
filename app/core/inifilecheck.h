#ifndef INIFILECHECK_H
#define INIFILECHECK_H

#include <QByteArray>
#include <QString>

// Whether an INI file reads as QSettings reads it. QSettings forgives most
// of what editors and other tools leave in a file (a byte-order mark,
// comments, continuations, stray lines, any line ends) and reports an error
// for the whole file only when a section line has no ']'. That error, and a
// NUL byte (a binary file), make a file damaged; nothing else does. A file
// whose text is not its bytes (UTF-16 or UTF-32 with its byte-order mark, a
// run in the code page) is judged by its decoded text, as the program reads
// it (ReadIniText, CIniSettings).
//
// QSettings gives its error only to the reader that parses the bytes, never
// to one served from its cache, so the check parses the bytes itself, with
// QSettings' own line rules: a line ends at LF, CR or CR LF outside quotes;
// a backslash joins the next line; ';' starts a comment.

// A missing or empty file reads; one that is not a regular file or cannot
// be opened does not.
bool IniFileReads(const QString &path);
bool IniTextReads(const QByteArray &bytes);

#endif
