#include "configfile.h"

#include "core/inifilecheck.h"
#include "core/inifiletext.h"
#include "core/textcrypt.h"
#include "settings.h"
#include "storedfile.h"
#include "xmlfilesave.h"

#include <QFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace {

const QString kTextKey = QStringLiteral("Security/TextKey");

// Keys of a damaged file beyond those the program knows are carried over
// too (another tool's, a newer version's), every one of them: their number
// is bound by the file's size. A single value is bound in length, since
// garbage can read as one long value.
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

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool IsKnown(const QString &key, const QSet<QString> &known)
{
    return known.contains(key) || key == kTextKey || key == QLatin1String("Login/PW")
           || key.startsWith(QLatin1String("UIStyle/")) || key.startsWith(QLatin1String("Backup/"))
           || key.startsWith(QLatin1String("DeviceDefaults/"));
}

// Writes into fresh (a file of its own) the whole settings of a file whose
// old content is old: every key QSettings still reads from it, and the
// default of every key the program knows that it did not hold. True when
// the saved passwords will no longer open (the old file had a password key
// that neither it nor this run can give).
bool FillWholeConfig(QSettings &fresh, const QSettings &old, const QByteArray &oldBytes, ConfigScope scope)
{
    const IniValues known = KnownDefaults(scope);
    QSet<QString> knownKeys;
    for (const auto &entry : known)
        knownKeys.insert(entry.first);
    for (const QString &key : old.allKeys()) {
        const QVariant value = old.value(key);
        if (!IsKnown(key, knownKeys) && value.toString().size() > kMaxOtherValueChars)
            continue;
        fresh.setValue(key, value);
    }
    for (const auto &entry : known) {
        if (!old.contains(entry.first))
            fresh.setValue(entry.first, entry.second);
    }
    if (scope == ConfigScope::Global && !old.contains(kTextKey)) {
        // The key this run started with came from this file when it still
        // read: the stored passwords open with it.
        if (TextKey() != DefaultTextKey())
            fresh.setValue(kTextKey, QString::fromLatin1(TextKey().toHex()));
        else if (oldBytes.contains("TextKey") || oldBytes.contains("Security"))
            return true;
    }
    return false;
}

QString ValueText(const QVariant &value)
{
    return value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char('\n')) : value.toString();
}

// QSettings reports no error when the disk takes only part of a file (a
// full disk, a size limit) and renames the cut file into place all the
// same: the file written is read back, from a copy under a name QSettings
// has never seen, and must hold every key with its value.
bool HoldsEveryKey(const QSettings &written)
{
    const QByteArray bytes = ReadBytes(written.fileName());
    QTemporaryFile copy(written.fileName() + QStringLiteral(".tmp-XXXXXX"));
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return false;
    copy.close();
    QSettings check(copy.fileName(), QSettings::IniFormat);
    UseIniText(check);
    const QStringList keys = written.allKeys();
    if (check.allKeys() != keys)
        return false;
    for (const QString &key : keys) {
        if (ValueText(check.value(key)) != ValueText(written.value(key)))
            return false;
    }
    return true;
}

} // namespace

bool ReadyConfigForWrite(const QString &path, ConfigScope scope)
{
    const QByteArray bytes = ReadBytes(path);
    const bool reads = IniFileReads(path);
    if (reads && !IsCodePageIniText(bytes))
        return true;
    // A file that does not read, or one in the system code page (read in
    // it), is replaced by the same settings in UTF-8. It stays at its name
    // until its replacement is complete beside it: a replacement that
    // cannot be written leaves it as it was.
    QTemporaryFile oldCopy(path + QStringLiteral(".tmp-XXXXXX"));
    QTemporaryFile replacement(path + QStringLiteral(".tmp-XXXXXX"));
    if (!oldCopy.open() || oldCopy.write(bytes) != bytes.size() || !oldCopy.flush() || !replacement.open())
        return false;
    oldCopy.close();
    replacement.close();
    const QString freshPath = replacement.fileName();
    bool passwordsLost = false;
    {
        // The copy has a name QSettings has never seen, so this reads its
        // bytes as they are now, not a view cached from an earlier read.
        QSettings old(oldCopy.fileName(), QSettings::IniFormat);
        UseIniText(old);
        OwnerOnlyIni(freshPath);
        QSettings fresh(freshPath, QSettings::IniFormat);
        UseIniText(fresh);
        passwordsLost = FillWholeConfig(fresh, old, bytes, scope);
        if (!SyncIni(fresh) || !HoldsEveryKey(fresh))
            return false;
        OwnerOnlyIni(freshPath);
    }
    // Copied aside only now that its replacement is whole; the rename puts
    // the replacement in its place at once, so the original is at its name
    // until then. A damaged file is told as such, a converted one as what
    // it is.
    const std::string file = QFile::encodeName(path).toStdString();
    const std::string aside = CopyStoredFileAside(file);
    if (aside.empty())
        return false;
    if (::rename(QFile::encodeName(freshPath).constData(), file.c_str()) != 0) {
        ::unlink(aside.c_str());
        return false;
    }
    replacement.setAutoRemove(false);
    if (!reads)
        TellStoredFileSetAside(file, aside);
    else
        WarnStoredFileSetAside("Tip.A settings file in another encoding is now saved as UTF-8. The original is kept as:",
                               aside);
    if (passwordsLost)
        WarnStoredFileSetAside("Tip.Saved passwords will not open. The old settings file is kept as:", aside);
    return true;
}

void LoadTextKeySetting(const QString &configPath)
{
    QSettings config(configPath, QSettings::IniFormat);
    UseIniText(config);
    const QByteArray hex = config.value(kTextKey).toByteArray();
    if (!hex.isEmpty())
        SetTextKey(QByteArray::fromHex(hex));
}
