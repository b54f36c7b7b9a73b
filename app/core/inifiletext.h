#ifndef INIFILETEXT_H
#define INIFILETEXT_H

#include <QByteArray>
#include <QString>

class QSettings;
class QTextCodec;

// The text of an INI file the program keeps (Config.ini, skin files, the
// Info of a language file) is read by the rule of every stored file
// (platform::ReadStoredText): one text judged by its bytes, so that a few
// bytes in the system code page read as themselves and leave the UTF-8
// text around them as it is. QSettings (opened through CIniSettings,
// inisettings.h) and CIniFile read that same text, and the program writes
// UTF-8.
struct IniText
{
    // The whole text, the byte-order mark left out.
    QString text;
    // The name the kept original carries when the read did not keep every
    // byte as a character ("UTF-16LE", "UTF-32BE", the system code page's,
    // "UTF-8" for bytes that read as no character); empty when it did.
    QByteArray encoding;
    // The text is not the bytes as they stand (another encoding, a run in
    // the code page, bytes that read as no character): QSettings, which
    // parses bytes with one codec, is served the text (CIniSettings).
    bool decoded = false;
};
IniText ReadIniText(const QByteArray &bytes);

// ReadIniText(bytes).encoding: empty when the file may be written over as
// it is, else the name its original is kept under before the first write.
QByteArray IniTextEncoding(const QByteArray &bytes);
// ReadIniText(bytes).text.
QString DecodeIniText(const QByteArray &bytes);

// The codec of every QSettings on such a file: UTF-8, which writes a
// character beyond U+FFFF whole. QSettings hands its codec one UTF-16 unit
// at a time, and a plain UTF-8 codec drops either half of such a
// character when it comes alone.
QTextCodec *IniTextCodec();

// Sets IniTextCodec on a QSettings in INI format before its first value:
// one without a codec writes non-ASCII text as \x escapes, and QSettings
// parses a section of a file it holds open with the codec of whichever
// object touches it first, so every one must have the same.
void UseIniText(QSettings &settings);

#endif
