#ifndef INIFILETEXT_H
#define INIFILETEXT_H

#include <QSettings>

// Every INI file the program keeps (Config.ini, skin files, the Info of a
// language file) holds UTF-8 text, with or without a byte-order mark, and
// CIniFile reads it so. Set on each QSettings before its first value: one
// without a codec writes non-ASCII text as \x escapes, and QSettings parses
// a section of a file it holds open with the codec of whichever object
// touches it first, so every one must have the same.
inline void UseUtf8Ini(QSettings &settings)
{
    settings.setIniCodec("UTF-8");
}

#endif
