#ifndef INIFILECHECK_H
#define INIFILECHECK_H

#include <QByteArray>
#include <QString>

// Whether an INI file reads as QSettings reads it. QSettings forgives most
// of what editors and other tools leave in a file (a byte-order mark,
// comments, continuations, stray lines, any line ends) and reports an error
// for the whole file only when a section line has no ']'. That error, a
// NUL byte (a binary file), and a quote left open at its line's end (a
// line end or the end of the text) make a file damaged; nothing else does.
// QSettings never writes the last (it escapes every line end in a value),
// and reads every line after such a quote as part of its value
// ("Title=Lobby 5\" monitor" would swallow the rest of the file): the
// program reads such a file line by line (IniTextLineByLine) and keeps its
// original when it first writes it. A file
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

// The text (UTF-8, a byte-order mark or not) with every quote left open at
// its line's end written as QSettings reads the character itself: \" in a
// value, %22 in a key or a section name. QSettings then takes the lines
// the program's own reader (CIniFile) takes, each key with its value, the
// quote as written. The text as it is when it holds no such quote.
QByteArray IniTextLineByLine(const QByteArray &text);

#endif
