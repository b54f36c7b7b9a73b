#include "configfile.h"

#include "core/textcrypt.h"
#include "settings.h"
#include "storedfile.h"
#include "xmlfilesave.h"

#include <QFile>
#include <QSettings>

namespace {

const QString kTextKey = QStringLiteral("Security/TextKey");

// Keys of a damaged file beyond those the program knows are carried over
// too (another tool's, a newer version's), but only so many and so long:
// garbage can read as any number of keys.
const int kMaxOtherKeys = 1000;
const int kMaxOtherValueChars = 64 * 1024;

// The global keys outside the settings block whose absence reads the same
// as a default: written with it. Login/PW, Security/TextKey and the
// UIStyle, Backup and DeviceDefaults keys are written only as read, since
// their absence means a built-in value.
IniValues OtherGlobalDefaults()
{
    return {
        {QStringLiteral("Basic/Title"), QString()},
        {QStringLiteral("Login/User"), QString()},
        {QStringLiteral("Login/RemeberPW"), false},
    };
}

IniValues KnownDefaults(ConfigScope scope)
{
    // What each key reads as when the file does not hold it.
    SettingsBlock unset;
    const IniLookup none = [](const QString &) { return QVariant(); };
    if (scope == ConfigScope::Global) {
        ReadGlobalSettings(none, &unset);
        return GlobalSettingsKeys(unset) + OtherGlobalDefaults();
    }
    ReadUserSettings(none, &unset);
    return UserSettingsKeys(unset);
}

bool IsKnown(const QString &key, const IniValues &known)
{
    for (const auto &entry : known) {
        if (entry.first == key)
            return true;
    }
    return key == kTextKey || key == QLatin1String("Login/PW") || key.startsWith(QLatin1String("UIStyle/"))
           || key.startsWith(QLatin1String("Backup/")) || key.startsWith(QLatin1String("DeviceDefaults/"));
}

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the whole settings of the file at path (still the damaged one
// until this replaces it) from what QSettings reads of the old file, now
// kept as aside.
bool WriteWholeConfig(const QString &path, const QString &aside, ConfigScope scope)
{
    // The kept file has a name QSettings has never seen, so this reads its
    // bytes as they are now, not a view cached from an earlier read.
    const QSettings old(aside, QSettings::IniFormat);
    const IniValues known = KnownDefaults(scope);
    OwnerOnlyIni(path);
    QSettings fresh(path, QSettings::IniFormat);
    // The damaged file stays at its name until this one replaces it: none
    // of what it holds is carried but through the kept copy.
    fresh.clear();
    int others = 0;
    for (const QString &key : old.allKeys()) {
        const QVariant value = old.value(key);
        if (!IsKnown(key, known)) {
            if (others >= kMaxOtherKeys || value.toString().size() > kMaxOtherValueChars)
                continue;
            ++others;
        }
        fresh.setValue(key, value);
    }
    for (const auto &entry : known) {
        if (!old.contains(entry.first))
            fresh.setValue(entry.first, entry.second);
    }
    if (scope == ConfigScope::Global && !old.contains(kTextKey)) {
        // The key this run started with came from this file when it still
        // read: the stored passwords open with it.
        if (TextKey() != DefaultTextKey()) {
            fresh.setValue(kTextKey, QString::fromLatin1(TextKey().toHex()));
        } else {
            const QByteArray bytes = ReadBytes(aside);
            if (bytes.contains("TextKey") || bytes.contains("Security"))
                WarnStoredFileSetAside("Tip.Saved passwords will not open. The old settings file is kept as:",
                                       QFile::encodeName(aside).toStdString());
        }
    }
    const bool written = SyncIni(fresh);
    OwnerOnlyIni(path);
    return written;
}

} // namespace

bool ReadyConfigForWrite(const QString &path, ConfigScope scope)
{
    if (IniFileReads(path))
        return true;
    const std::string aside = SetStoredFileAside(QFile::encodeName(path).toStdString());
    if (aside.empty())
        return false;
    // Whatever happens to the new file, the old one is safe under its new
    // name; a writer that follows fills in its own keys.
    WriteWholeConfig(path, QFile::decodeName(aside.c_str()), scope);
    return true;
}

void LoadTextKeySetting(const QString &configPath)
{
    const QSettings config(configPath, QSettings::IniFormat);
    const QByteArray hex = config.value(kTextKey).toByteArray();
    if (!hex.isEmpty())
        SetTextKey(QByteArray::fromHex(hex));
}
