#ifndef INIFILETEXT_H
#define INIFILETEXT_H

#include <QByteArray>
#include <QString>

class QSettings;
class QTextCodec;

// The text of an INI file the program keeps (Config.ini, skin files, the
// Info of a language file) is one encoding for the whole file: UTF-8 when
// it starts with a UTF-8 byte-order mark or is valid UTF-8 as a whole, the
// encoding a UTF-16 or UTF-32 byte-order mark names, else the system code
// page. QSettings (opened through CIniSettings, inisettings.h) and CIniFile
// read it alike, and the program writes UTF-8.

// Whether the bytes are no UTF-8 text (and carry no byte-order mark): a file
// in the system code page, which the program converts before it writes.
bool IsCodePageIniText(const QByteArray &bytes);
// Whether the bytes start with a UTF-16 or UTF-32 byte-order mark: text
// QSettings cannot parse by itself (it reads bytes, and knows only the
// UTF-8 mark), read through CIniSettings and converted before a write.
bool IsWideIniText(const QByteArray &bytes);
// The encoding a file in another encoding than UTF-8 is read from, as the
// name its kept original carries ("UTF-16LE", "UTF-32BE", the system code
// page's); empty for UTF-8 text, with or without its mark.
QByteArray IniTextEncoding(const QByteArray &bytes);
// The whole text of the bytes, the byte-order mark left out.
QString DecodeIniText(const QByteArray &bytes);

// Sets the codec of a QSettings in INI format by what its file holds now,
// before its first value: one without a codec writes non-ASCII text as \x
// escapes and reads UTF-8 as Latin-1, and QSettings parses a section of a
// file it holds open with the codec of whichever object touches it first,
// so every one must have the one of the file. A file in the code page is
// read in it, and then written in it too until the program converts it.
void UseIniText(QSettings &settings);

#endif
