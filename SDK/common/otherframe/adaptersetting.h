#ifndef ADAPTERSETTING_H
#define ADAPTERSETTING_H

// Settings an adapter reads from an INI file beside its plug-in (e.g.
// SDK/Larch/Larch.ini): "Section/Key" to text, or the default when the file
// or the key is missing.

#include <string>

std::string AdapterSetting(const std::string &iniFile, const char *key, const char *defaultValue);

#endif
