#ifndef INISETTINGS_H
#define INISETTINGS_H

#include <QSettings>

#include <memory>

namespace inisettings_detail {

// Reads a file whose text is not its bytes as they stand (ReadIniText:
// UTF-16 or UTF-32, a run or the whole file in the system code page, bytes
// that read as no character), or one QSettings would not read line by
// line (a quote that meets its line's end, IniTextLineByLine), for the
// QSettings made after it on the same path, and holds what it read while
// that one lives. QSettings parses
// bytes with one codec for the whole file, but every QSettings on one file
// shares the file's parsed keys, and a reader finds them taken already as
// long as the file has not changed since: this reader takes them from the
// file's decoded text, in memory. It never writes the file (a write
// through it fails and leaves the file as it is); the QSettings after it
// writes all the keys as UTF-8.
class DecodedTextReader
{
protected:
    explicit DecodedTextReader(const QString &path);
    ~DecodedTextReader();

private:
    std::unique_ptr<QSettings> m_reader;
};

} // namespace inisettings_detail

// A QSettings in INI format on a file the program keeps (a Config.ini, a
// skin file, a language file's Info), reading the file's one text as the
// program's own reader does (ReadIniText, inifiletext.h) and writing UTF-8
// that reads back the same, characters beyond U+FFFF included (UseIniText).
// A file whose text is not its bytes is converted by the program, its
// original kept, before it is written (ReadyConfigForWrite). Every reader
// of such a file opens it through this class: one QSettings made on it
// without it would leave the file's keys parsed from its bytes for the
// others.
class CIniSettings : private inisettings_detail::DecodedTextReader, public QSettings
{
public:
    explicit CIniSettings(const QString &path);
};

// The keys and values a CIniSettings on a file of these bytes reads
// (section/key; a key outside any section has no section), parsed by
// QSettings from memory: CIniFile reads a Config.ini through it, so that
// both readers take every line alike.
QSettings::SettingsMap ReadIniValues(const QByteArray &bytes);

#endif
