/*
 * Looks up one INI value per call and returns it as UTF-8 text.
 */
#include "adaptersetting.h"

#include "pluginfolder.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

std::string AdapterSetting(const std::string &iniFile, const char *key, const char *defaultValue)
{
    // A bare name such as Larch.ini is taken from the plug-in folder; one containing a slash, even
    // a relative path, is used as given.
    const QString path = QString::fromStdString(iniFile.find('/') == std::string::npos
                                                    ? PluginFolder() + "/" + iniFile
                                                    : iniFile);
    QSettings settings(path, QSettings::IniFormat);
    const QVariant value = settings.value(QString::fromLatin1(key), QString::fromUtf8(defaultValue));
    // An unquoted value with commas reads as a list.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(',').toStdString();
    // A key present but empty yields empty text, not the default.
    return value.toString().toStdString();
}
