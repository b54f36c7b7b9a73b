#ifndef INISETTINGS_H
#define INISETTINGS_H

#include <QSettings>

// A QSettings in INI format on a file the program keeps (a Config.ini, a
// skin file, a language file's Info), reading the file's one text as the
// program's own reader does (ReadIniText, inifiletext.h, each line as one,
// IniTextLineByLine) and writing, as QSettings' own INI writer does, UTF-8
// that reads back the same, characters beyond U+FFFF included (UseIniText),
// under the program's mark (platform::kIniStoreMark, the first line): the
// one place the program's INI stores are written from. A file whose text
// is not its bytes is converted by the program, its original kept, before
// it is written (ReadyConfigForWrite). Every reader of such a file opens
// it through this class: QSettings shares a file's parsed keys among every
// object on it, and one made without it would leave them parsed from its
// bytes for the others.
class CIniSettings : public QSettings
{
public:
    explicit CIniSettings(const QString &path);
};

// The keys and values a CIniSettings on a file of these bytes reads
// (section/key; a key outside any section has no section), parsed by
// QSettings from memory: CIniFile reads a Config.ini through it, so that
// both readers take every line alike.
QSettings::SettingsMap ReadIniValues(const QByteArray &bytes);

// Whether QSettings writes a key under the name it has, so that it reads
// back under it: it takes an empty one for none, and one with a '/' at an
// end or two in a row (only garbage holds such keys) for another key.
bool IniKeyKeepsItsName(const QString &key);

#endif
