#ifndef INIFILECHECK_H
#define INIFILECHECK_H

#include <QByteArray>
#include <QString>

// Whether an INI file reads as QSettings reads it. QSettings forgives most
// of what editors and other tools leave in a file (a byte-order mark,
// comments, continuations, stray lines, any line ends) and reports an error
// for the whole file only when a section line has no ']'. That error and a
// NUL byte (a binary file) make a file damaged; nothing else does. Lines
// written by hand in a form QSettings never writes (a quote left open at
// its line's end, text after a closing quote, a ';' comment after a value)
// are read alike by every reader (IniTextLineByLine): such a file reads,
// and its first save keeps its original by copy, as it does for any line a
// save would not write back as it stands (IniTextHandEdited). A
// file whose text is not its bytes (UTF-16 or UTF-32 with its byte-order
// mark, a run in the code page) is judged by its decoded text, as the
// program reads it (ReadIniText, CIniSettings).
//
// QSettings gives its error only to the reader that parses the bytes, never
// to one served from its cache, so the check parses the bytes itself, with
// QSettings' own line rules: a line ends at LF, CR or CR LF outside quotes
// (and at a quote left open at its line's end); a backslash joins the next
// line; ';' starts a comment.

// A missing or empty file reads; one that is not a regular file or cannot
// be opened does not.
bool IniFileReads(const QString &path);
bool IniTextReads(const QByteArray &bytes);

// The text (UTF-8, a byte-order mark or not) as every reader of the file
// is given it (CIniSettings, and CIniFile through it), so that each line
// reads as one line, all its text kept: a quote left open at its line's
// end (which QSettings would carry over the next lines) is the character
// itself, written \" in a value and %22 in a key or a section name; the
// blanks after a closing quote that more text follows (which QSettings
// drops) stay in the value, written in quotes. A ';' outside quotes
// starts a comment, as QSettings reads it. The text as it is when it
// holds no such line.
QByteArray IniTextLineByLine(const QByteArray &text);

// Whether a save would not write back some line of the file's text as it
// stands (blanks at its ends and around a key's '=' aside): a comment, a
// line without '=', the first of two equal keys, a value QSettings writes
// in another form (a line IniTextLineByLine serves otherwise, a comment
// after it). What QSettings writes is what it writes of the text into a
// scratch file, beside the file `beside` names (the file itself, whose
// folder is its owner's alone) or else in the temporary folder. The
// original is then kept by copy before the first save.
bool IniTextHandEdited(const QByteArray &bytes, const QString &beside = QString());

#endif
