#include "configfile.h"

#include "codepage.h"
#include "core/inifile.h"
#include "core/inifilecheck.h"
#include "core/inifiletext.h"
#include "core/inisettings.h"
#include "core/initlanguage.h"
#include "core/replacedowner.h"
#include "core/saverefusal.h"
#include "core/textcrypt.h"
#include "settings.h"
#include "storedfile.h"
#include "storednotices.h"
#include "xmlfilesave.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

// A key a replacement leaves out: the debug output tells which (never the
// value: it may be a password), and the user is told once the replacement
// is in place, with the name the original, which holds it, is kept under.
void LeaveOut(const QString &path, const QString &key, const char *why, QStringList *leftOut)
{
    QDebug line = qWarning().noquote();
    line << "Settings file" << path << "is replaced without the value of the key";
    line.quote() << key;
    line.noquote() << why;
    *leftOut << key;
}

const char kNotWritable[] = "(QSettings cannot write it so that it reads back the same)";

// Writes into fresh (a file of its own) the whole settings of a file whose
// old content is old: every key QSettings still reads from it, and the
// default of every key the program knows that it did not hold. True when
// the saved passwords will no longer open (the old file had a password key
// that neither it nor this run can give).
bool FillWholeConfig(CIniSettings &fresh, const CIniSettings &old, const QByteArray &oldBytes, const IniValues &known,
                     ConfigScope scope, const QString &path, QStringList *leftOut)
{
    QSet<QString> knownKeys;
    for (const auto &entry : known)
        knownKeys.insert(entry.first);
    for (const QString &key : old.allKeys()) {
        const QVariant value = old.value(key);
        if (!IsKnown(key, knownKeys) && value.toString().size() > kMaxOtherValueChars) {
            LeaveOut(path, key, "(an unknown key's value too long to carry over)", leftOut);
            continue;
        }
        if (!IniKeyKeepsItsName(key)) {
            LeaveOut(path, key, kNotWritable, leftOut);
            continue;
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
        if (TextKey() != DefaultTextKey())
            fresh.setValue(kTextKey, QString::fromLatin1(TextKey().toHex()));
        else if (oldBytes.contains("TextKey") || oldBytes.contains("Security"))
            return true;
    }
    return false;
}

// What a value reads as, its kind included: a list that comes back as a
// list of values of other kinds (QSettings writes a list element holding a
// NUL so) does not read back the same.
QString ValueText(const QVariant &value)
{
    if (value.type() == QVariant::StringList)
        return QLatin1String("list:") + value.toStringList().join(QLatin1Char('\n'));
    if (value.type() == QVariant::List)
        return QLatin1String("values:") + value.toStringList().join(QLatin1Char('\n'));
    return QLatin1String("text:") + value.toString();
}

// How a written file reads back: the keys written whose value does not
// read back the same (or not at all), and whether it reads keys beyond
// them.
struct ReadBack
{
    QStringList differing;
    bool extra = false;
};

// How the file written reads back, as it is now on the disk (a save reads
// back what it wrote; this checks what the values read as).
void ReadWrittenBack(const CIniSettings &written, ReadBack *back)
{
    const CIniSettings check(written.fileName());
    const QStringList keys = written.allKeys();
    for (const QString &key : keys) {
        if (!check.contains(key) || ValueText(check.value(key)) != ValueText(written.value(key)))
            back->differing << key;
    }
    const QSet<QString> writtenKeys(keys.begin(), keys.end());
    for (const QString &key : check.allKeys())
        back->extra = back->extra || !writtenKeys.contains(key);
}

bool HoldsEveryKey(const CIniSettings &written)
{
    ReadBack back;
    ReadWrittenBack(written, &back);
    return back.differing.isEmpty() && !back.extra;
}

// Set after every other key: QSettings writes it last, in a section of its
// own, so that a file the disk took only part of loses it first.
QString EndKey(int pass)
{
    return QStringLiteral("ORV3-written-whole-%1/End").arg(pass);
}

// Writes the whole settings set in fresh. A value QSettings cannot write so
// that it reads back the same (garbage: a list element holding a NUL, half
// of a character beyond U+FFFF) is left out, a known key taking its default
// instead (LeaveOut). False when the file cannot be written whole.
bool WriteWholeConfig(CIniSettings &fresh, const IniValues &known, const QString &path, QStringList *leftOut)
{
    for (int pass = 1; pass <= 3; ++pass) {
        fresh.setValue(EndKey(pass), true);
        ReadBack back;
        if (!fresh.Save())
            return false;
        ReadWrittenBack(fresh, &back);
        if (back.differing.contains(EndKey(pass)))
            return false;
        fresh.remove(EndKey(pass));
        if (back.differing.isEmpty())
            return fresh.Save() && HoldsEveryKey(fresh);
        for (const QString &key : back.differing) {
            LeaveOut(path, key, kNotWritable, leftOut);
            fresh.remove(key);
            for (const auto &entry : known) {
                if (entry.first == key)
                    fresh.setValue(key, entry.second);
            }
        }
    }
    return false;
}

} // namespace

bool ReadyConfigForWrite(const QString &path, ConfigScope scope)
{
    const QByteArray bytes = ReadBytes(path);
    const bool reads = IniFileReads(path);
    const QByteArray encoding = IniTextEncoding(bytes);
    // Lines written by hand in a form QSettings never writes: a save writes
    // them in its own form, so what they say is kept in the original.
    const bool handEdited = reads && IniTextHandEdited(bytes, path);
    if (reads && encoding.isEmpty() && !handEdited)
        return true;
    // A file that does not read, one in another encoding (read in it) or
    // one edited by hand is replaced by the same settings in UTF-8. It
    // stays at its name until its replacement is complete beside it: a
    // replacement that cannot be written leaves it as it was. A link the
    // user made stays one, as at a plain save: the replacement is written
    // beside where it leads and renamed over that.
    const std::string file = QFile::encodeName(path).toStdString();
    const QString target = QFile::decodeName(QByteArray::fromStdString(SaveTarget(file)));
    // A file the user made read-only is left as it is, however it reads.
    if (StoredFileIsReadOnly(file)) {
        NoteIniSaveError(path, kMadeReadOnlyError);
        return false;
    }
    QTemporaryFile replacement(target + QStringLiteral(".tmp-XXXXXX"));
    errno = 0;
    if (!replacement.open()) {
        NoteIniSaveError(path, errno ? errno : EIO);
        return false;
    }
    replacement.close();
    const QString freshPath = replacement.fileName();
    bool passwordsLost = false;
    QStringList leftOut;
    {
        const CIniSettings old(path, bytes);
        OwnerOnlyIni(freshPath);
        CIniSettings fresh(freshPath);
        const IniValues known = KnownDefaults(scope);
        passwordsLost = FillWholeConfig(fresh, old, bytes, known, scope, path, &leftOut);
        if (!WriteWholeConfig(fresh, known, path, &leftOut)) {
            const int error = IniSaveError(freshPath);
            NoteIniSaveError(freshPath, 0);
            NoteIniSaveError(path, error ? error : EIO);
            return false;
        }
        NoteIniSaveError(freshPath, 0);
        OwnerOnlyIni(freshPath);
    }
    // Copied aside only now that its replacement is whole; the rename puts
    // the replacement in its place at once, so the original is at its name
    // until then. A damaged file is kept and told as such, a converted one
    // as the other stores read from another encoding are.
    const std::string kind = !reads ? std::string("bad") : !encoding.isEmpty() ? encoding.toStdString() : std::string("edited");
    errno = 0;
    const std::string aside = CopyStoredFileAside(file, kind);
    if (aside.empty()) {
        NoteIniSaveError(path, errno ? errno : EIO);
        return false;
    }
    // The replacement is the original's user's, as a plain save's is.
    const int fresh = ::open(QFile::encodeName(freshPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fresh >= 0) {
        TakeReplacedOwner(fresh, QFile::encodeName(target).toStdString());
        ::close(fresh);
    }
    if (::rename(QFile::encodeName(freshPath).constData(), QFile::encodeName(target).constData()) != 0) {
        NoteIniSaveError(path, errno);
        ::unlink(aside.c_str());
        return false;
    }
    replacement.setAutoRemove(false);
    if (!reads)
        TellStoredFileSetAside(file, aside);
    else if (!encoding.isEmpty())
        TellStoredFileConverted(file, aside, encoding.toStdString());
    if (handEdited)
        WarnStoredFileSetAside("Tip.Settings edited by hand are now saved in the program's own form. The original is kept as:",
                               aside);
    if (passwordsLost)
        WarnStoredFileSetAside("Tip.Saved passwords will not open. The old settings file is kept as:", aside);
    if (!leftOut.isEmpty())
        WarnStoredFileSetAside("Tip.Some settings could not be carried over. The old settings file is kept as:", aside);
    return true;
}

RememberedPassword ReplaceRememberedPassword(const QString &configPath, const QString &userName,
                                             const QByteArray &enciphered)
{
    {
        const CIniSettings stored(configPath);
        if (!IniFileReads(configPath) || !stored.value(QStringLiteral("Login/RemeberPW"), false).toBool()
            || stored.value(QStringLiteral("Login/User")).toString().compare(userName, Qt::CaseInsensitive) != 0)
            return RememberedPassword::NotThisUsers;
    }
    if (!ReadyConfigForWrite(configPath, ConfigScope::Global))
        return RememberedPassword::NotSaved;
    OwnerOnlyIni(configPath);
    CIniSettings config(configPath);
    config.setValue(QStringLiteral("Login/PW"), QString::fromLatin1(enciphered));
    const bool saved = config.Save();
    OwnerOnlyIni(configPath);
    return saved ? RememberedPassword::Replaced : RememberedPassword::NotSaved;
}

ConfigSaveProblem WhyConfigNotSaved(const QStringList &paths)
{
    for (const QString &path : paths) {
        const QFileInfo info(path);
        QFile file(path);
        if (info.exists() && (!info.isFile() || !file.open(QIODevice::ReadOnly)))
            return ConfigSaveProblem::Unreadable;
    }
    // What the save itself met, by its errno.
    for (const QString &path : paths) {
        switch (SaveRefusalOf(IniSaveError(path))) {
        case SaveRefusal::None:
            continue;
        case SaveRefusal::MadeReadOnly:
            return ConfigSaveProblem::ReadOnlyFile;
        case SaveRefusal::DiskReadOnly:
            return ConfigSaveProblem::ReadOnlyDisk;
        case SaveRefusal::Held:
            return ConfigSaveProblem::Held;
        case SaveRefusal::NoRoom:
            return ConfigSaveProblem::NoRoom;
        default:
            return ConfigSaveProblem::NotWritable;
        }
    }
    // A save that noted nothing (refused before it began): judged by what
    // is there.
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // The folder is made by the save when it is missing: its nearest
        // existing folder must take a new name.
        QString folder = info.absolutePath();
        while (!QFileInfo::exists(folder) && QFileInfo(folder).absolutePath() != folder)
            folder = QFileInfo(folder).absolutePath();
        if (!QFileInfo(folder).isDir() || ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0
            || (info.exists() && ::access(QFile::encodeName(path).constData(), W_OK) != 0))
            return ConfigSaveProblem::NotWritable;
    }
    return ConfigSaveProblem::NoRoom;
}

QString ConfigNotSavedTextKey(const QStringList &paths)
{
    switch (WhyConfigNotSaved(paths)) {
    case ConfigSaveProblem::Unreadable:
        return QStringLiteral("Tip.The settings file could not be read.");
    case ConfigSaveProblem::NotWritable:
        return QStringLiteral("Tip.The settings could not be saved.");
    case ConfigSaveProblem::ReadOnlyFile:
        return QStringLiteral("Tip.The settings file is read-only: it is left as it is and the settings are not saved.");
    case ConfigSaveProblem::ReadOnlyDisk:
        return QStringLiteral("Tip.The settings could not be saved: the disk is read-only.");
    case ConfigSaveProblem::Held:
        return QStringLiteral("Tip.The settings file is held by another program: the settings are not saved.");
    default:
        return QStringLiteral("Tip.The settings could not be saved: the disk is full.");
    }
}

void LoadTextKeySetting(const QString &configPath)
{
    CIniSettings config(configPath);
    const QByteArray hex = config.value(kTextKey).toByteArray();
    if (!hex.isEmpty())
        SetTextKey(QByteArray::fromHex(hex));
}

QByteArray LoadCodePageSetting(const QString &configPath)
{
    const QByteArray name = CIniFile(configPath).GetValue(QStringLiteral("Basic/CodePage")).trimmed().toLatin1();
    if (name.isEmpty() || platform::IsUsableCodePage(name)) {
        platform::SetSystemCodePage(name);
        return QByteArray();
    }
    platform::SetSystemCodePage(QByteArray());
    qWarning().noquote() << "The code page" << name << "named in" << configPath << "cannot be used; CP936 is used";
    return name;
}

void TellUnknownCodePage(const QByteArray &name)
{
    // The notice says why, so that the user knows what to write instead.
    QString key;
    switch (platform::WhyCodePageUnusable(name)) {
    case platform::CodePageProblem::NotAscii:
        key = QStringLiteral("Tip.The code page in the settings does not write letters and digits as they are:");
        break;
    case platform::CodePageProblem::ReadsNoOtherBytes:
        key = QStringLiteral("Tip.The code page in the settings reads no names of another code page:");
        break;
    case platform::CodePageProblem::SignsChanged:
        key = QStringLiteral("Tip.The code page in the settings does not write plain signs as they are:");
        break;
    default:
        key = QStringLiteral("Tip.The code page in the settings is unknown:");
        break;
    }
    StoredNotices::Post(CInitLanguage::Translate(key) + QLatin1Char('\n') + QString::fromLatin1(name));
}

int RemoveStaleConfigCopies(const QString &path)
{
    return RemoveStaleSaveFiles(QFile::encodeName(path).toStdString());
}
