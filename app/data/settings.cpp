/*
 * Moves a SettingsBlock between memory and two Config.ini files, one in the global folder and one
 * in the user's. LoadSettings reads the global file first, applies the auto-login-off mark, then
 * reads the user's file and fills in defaults; SaveSettings writes both files as one step and
 * drops the mark once its effect is stored. The readers and the key lists are counterparts, so a
 * key must be spelled alike in both. An empty global folder means that there is no global file and
 * no mark.
 */
#include "settings.h"

#include "keptchanges.h"
#include "storedfile.h"
#include "core/inisettings.h"
#include "core/replacedowner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

const char *const kDefaultDdnsServer = "ddns.orv3.local";
const char *const kDefaultNatServer = "nat.orv3.local";

namespace {

QString ConfigPath(const QString &folder)
{
    return folder + QStringLiteral("/Config.ini");
}

} // namespace

bool SettingsBlock::ClockCheckOn(int weekday) const
{
    // The range check keeps weekday 0 from testing the switch bit itself. Bit 0 turns the check on
    // and bits 1 to 7 stand for the days: 11 (binary 1011) is on for days 1 and 3, while 10
    // (binary 1010) is off for every day.
    if (weekday < 1 || weekday > 7)
        return false;
    return (clockCheck & 1u) && (clockCheck & (1u << weekday));
}

void SettingsBlock::GetStorageSettings(StorageSettings *out) const
{
    if (!out)
        return;
    out->picturePath = picturePath;
    out->manualRecordPath = manualRecordPath;
    out->remoteRecordPath = remoteRecordPath;
    out->backupRecordPath = backupRecordPath;
    out->minFreeSpace = minFreeSpace;
    out->manualPackInterval = manualPackInterval;
    out->cover = cover;
    out->timedPackInterval = timedPackInterval;
    out->timedCover = timedCover;
}

QString GlobalConfigFolder(const QString &programFolder)
{
    QDir dir(programFolder);
    // cd fails when the folder does not exist, and the empty result then tells the load, the save
    // and the mark functions to leave the global part out.
    if (!dir.cd(QStringLiteral("../User")))
        return QString();
    return dir.absolutePath();
}

// Texts that read empty leave the block's present value, so defaults set beforehand survive. The
// switches and plain numbers are taken as they come, and an invalid QVariant turns into false or
// 0.
void ReadGlobalSettings(const IniLookup &value, SettingsBlock *s)
{
    auto text = [&value](const char *key) { return value(QLatin1String(key)).toString(); };
    s->autoStart = value(QStringLiteral("Login/AutoStart")).toBool();
    s->autoLogin = value(QStringLiteral("Login/AutoLogin")).toBool();
    // The group is spelled Storyage in GlobalSettingsKeys too; changing one side alone would lose
    // the stored value. LoadSettings reads the user's file afterwards, and its Storage/PicBMP
    // overrides this format.
    s->captureFormat = value(QStringLiteral("Storyage/Capture")).toInt();
    s->recordType = value(QStringLiteral("Storyage/RecordType")).toInt();
    QString read = text("Basic/Language");
    if (!read.isEmpty())
        s->language = read;
    // A port is taken only together with its server.
    read = text("DDNS/ServerIP");
    if (!read.isEmpty()) {
        s->ddnsServer = read;
        s->ddnsPort = value(QStringLiteral("DDNS/ServerPort")).toInt();
    }
    read = text("DDNS/LoginName");
    if (!read.isEmpty())
        s->ddnsLoginName = read;
    read = text("DDNS/LoginPwd");
    if (!read.isEmpty())
        s->ddnsPassword = read;
    // Server and port go together here as well: with the server empty, a stored port is ignored
    // and the block keeps its own pair.
    read = text("vveye/ServerIP");
    if (!read.isEmpty()) {
        s->natServer = read;
        s->natPort = value(QStringLiteral("vveye/ServerPort")).toInt();
    }
    read = text("vveye/LoginName");
    if (!read.isEmpty())
        s->natLoginName = read;
    read = text("vveye/LoginPwd");
    if (!read.isEmpty())
        s->natPassword = read;
}

// Overwrites every field it reads, empty texts included, unlike ReadGlobalSettings. The defaults
// for empty paths and zero numbers therefore have to come after it, in LoadSettings.
void ReadUserSettings(const IniLookup &value, SettingsBlock *s)
{
    auto read = [&value](const char *key) { return value(QLatin1String(key)); };
    s->startRecordPlan = read("Basic/StartRecordPlan").toBool();
    s->recoverPreview = read("Basic/RecoverPreview").toBool();
    s->alarmSound = read("Alarm/Sound").toBool();
    s->alarmSoundFile = read("Alarm/SoundFile").toString();
    s->popDialog = read("Alarm/PopDialog").toBool();
    s->windowsCount = read("Alarm/WindowsCount").toInt();
    s->acceptAll = read("Alarm/AcceptAll").toBool();
    s->popEmap = read("Alarm/PopEmap").toBool();
    s->clockCheck = read("Time/isCheck").toUInt();
    s->clockCheckTime = QTime::fromString(read("Time/CheckTime").toString(), QStringLiteral("hh:mm:ss"));
    // A second try with QVariant's own conversion, for a value that is not exactly hh:mm:ss, such
    // as a text without seconds.
    if (!s->clockCheckTime.isValid())
        s->clockCheckTime = read("Time/CheckTime").toTime();
    if (!s->clockCheckTime.isValid()) // missing or unreadable: midnight, not an empty time
        s->clockCheckTime = QTime(0, 0, 0);
    s->picturePath = read("Storage/PicturePath").toString();
    s->captureFormat = read("Storage/PicBMP").toInt();
    s->manualRecordPath = read("Storage/HandleRecordPath").toString();
    s->remoteRecordPath = read("Storage/RemoteRecordPath").toString();
    s->backupRecordPath = read("Storage/BackupRecordPath").toString();
    s->minFreeSpace = read("Storage/MiniLimitSpace").toInt();
    s->manualPackInterval = read("Storage/HandlePackInterval").toInt();
    s->cover = read("Storage/isCover").toBool();
    s->timedCover = read("Storage/isTimeCover").toBool();
    s->timedPackInterval = read("Storage/TimePackInterval").toInt();
    s->alarmLogDays = read("Others/AlarmLogSaveTime").toInt();
    s->systemLogDays = read("Others/SystemLogSaveTime").toInt();
}

IniValues GlobalSettingsKeys(const SettingsBlock &s)
{
    return {
        {QStringLiteral("Login/AutoStart"), s.autoStart},
        {QStringLiteral("Login/AutoLogin"), s.autoLogin},
        {QStringLiteral("Basic/Language"), s.language},
        {QStringLiteral("Storyage/Capture"), s.captureFormat},
        {QStringLiteral("Storyage/RecordType"), s.recordType},
        {QStringLiteral("DDNS/ServerIP"), s.ddnsServer},
        {QStringLiteral("DDNS/LoginName"), s.ddnsLoginName},
        {QStringLiteral("DDNS/LoginPwd"), s.ddnsPassword},
        {QStringLiteral("DDNS/ServerPort"), s.ddnsPort},
        {QStringLiteral("vveye/ServerIP"), s.natServer},
        {QStringLiteral("vveye/LoginName"), s.natLoginName},
        {QStringLiteral("vveye/LoginPwd"), s.natPassword},
        {QStringLiteral("vveye/ServerPort"), s.natPort},
        {QStringLiteral("vveye/type"), s.natType},
    };
}

// The time is written as hh:mm:ss text, the form ReadUserSettings tries first. captureFormat goes
// into both files, here as Storage/PicBMP, so that they agree after a save.
IniValues UserSettingsKeys(const SettingsBlock &s)
{
    return {
        {QStringLiteral("Basic/StartRecordPlan"), s.startRecordPlan},
        {QStringLiteral("Basic/RecoverPreview"), s.recoverPreview},
        {QStringLiteral("Alarm/Sound"), s.alarmSound},
        {QStringLiteral("Alarm/SoundFile"), s.alarmSoundFile},
        {QStringLiteral("Alarm/PopDialog"), s.popDialog},
        {QStringLiteral("Alarm/WindowsCount"), s.windowsCount},
        {QStringLiteral("Alarm/AcceptAll"), s.acceptAll},
        {QStringLiteral("Alarm/PopEmap"), s.popEmap},
        {QStringLiteral("Time/isCheck"), s.clockCheck},
        {QStringLiteral("Time/CheckTime"), s.clockCheckTime.toString(QStringLiteral("hh:mm:ss"))},
        {QStringLiteral("Storage/PicturePath"), s.picturePath},
        {QStringLiteral("Storage/PicBMP"), s.captureFormat},
        {QStringLiteral("Storage/HandleRecordPath"), s.manualRecordPath},
        {QStringLiteral("Storage/RemoteRecordPath"), s.remoteRecordPath},
        {QStringLiteral("Storage/BackupRecordPath"), s.backupRecordPath},
        {QStringLiteral("Storage/MiniLimitSpace"), s.minFreeSpace},
        {QStringLiteral("Storage/HandlePackInterval"), s.manualPackInterval},
        {QStringLiteral("Storage/isCover"), s.cover},
        {QStringLiteral("Storage/isTimeCover"), s.timedCover},
        {QStringLiteral("Storage/TimePackInterval"), s.timedPackInterval},
        {QStringLiteral("Others/AlarmLogSaveTime"), s.alarmLogDays},
        {QStringLiteral("Others/SystemLogSaveTime"), s.systemLogDays},
    };
}

void LoadSettings(SettingsBlock *s, const QString &globalFolder, const QString &userFolder)
{
    if (!s)
        return;
    // With no global folder the global fields keep what the caller put into the block.
    if (!globalFolder.isEmpty()) {
        CIniSettings g(ConfigPath(globalFolder));
        ReadGlobalSettings([&g](const QString &key) { return g.value(key); }, s);
        // The flag is only ever raised here; one that was already set stays set even when no mark
        // is found.
        if (AutoLoginOffMarked(globalFolder))
            s->autoLoginOffPending = true;
    }
    // Has to follow ReadGlobalSettings, which has just taken Login/AutoLogin from the file and
    // would otherwise turn auto-login on again.
    if (s->autoLoginOffPending)
        s->autoLogin = false;
    CIniSettings user(ConfigPath(userFolder));
    ReadUserSettings([&user](const QString &key) { return user.value(key); }, s);

    // Only an empty path gets its default under the user's folder; nothing here creates the folder
    // itself.
    if (s->picturePath.isEmpty())
        s->picturePath = userFolder + QStringLiteral("/Picture");
    if (s->manualRecordPath.isEmpty())
        s->manualRecordPath = userFolder + QStringLiteral("/ManualRecord");
    if (s->remoteRecordPath.isEmpty())
        s->remoteRecordPath = userFolder + QStringLiteral("/DeviceRecord");
    if (s->backupRecordPath.isEmpty())
        s->backupRecordPath = userFolder + QStringLiteral("/BackRecord");
    // Zero counts as not set, so a 0 stored on purpose also loads as 1, and as 10 for the two log
    // periods below.
    if (s->minFreeSpace == 0)
        s->minFreeSpace = 1;
    if (s->alarmLogDays == 0)
        s->alarmLogDays = 10;
    if (s->systemLogDays == 0)
        s->systemLogDays = 10;
}

// Makes the file exist with owner-only access before values go into it, since the global one holds
// login passwords. SaveSettings calls it before and after writing.
void OwnerOnlyIni(const QString &path)
{
    // A file the user made read-only keeps its mode, as its text: the save
    // leaves it as it is. Only its folders are made owner-only.
    const std::string file = QFile::encodeName(path).toStdString();
    // Returns before setPermissions below, which would make the file writable again.
    if (StoredFileIsReadOnly(file)) {
        MakeOwnerOnly(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString());
        return;
    }
    // Only a missing file is opened, because WriteOnly would empty an existing one. If it cannot
    // be created the function gives up silently, and the save reports the outcome.
    if (!QFile::exists(path)) {
        QFile create(path);
        if (!create.open(QIODevice::WriteOnly))
            return;
        // Made by root in a user's folder: the user's, as his saves are.
        TakeFolderOwner(create.handle(), QFile::encodeName(path).toStdString());
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    MakeOwnerOnly(QFile::encodeName(path).toStdString());
}

bool SaveSettings(const SettingsBlock &s, const QString &globalFolder, const QString &userFolder)
{
    // Both files are saved as one: a full disk saves neither, so that what
    // the user is told of (nothing saved) is what the files hold.
    std::unique_ptr<CIniSettings> global;
    // Stays null without a global folder; the steps for the global file below are then skipped.
    if (!globalFolder.isEmpty())
        global.reset(new CIniSettings(ConfigPath(globalFolder)));
    CIniSettings user(ConfigPath(userFolder));
    auto set = [](CIniSettings *file, const IniValues &values) {
        OwnerOnlyIni(file->fileName());
        // Sets the listed keys only; any other key in the file is not touched here.
        for (const auto &value : values)
            file->setValue(value.first, value.second);
    };
    if (global)
        set(global.get(), GlobalSettingsKeys(s));
    set(&user, UserSettingsKeys(s));
    // Nothing counts as saved before this call: its result decides about the mark and is what the
    // caller gets.
    const bool saved = SaveIniFilesTogether({global.get(), &user});
    // Repeated after the save in case it put a new file in place of the one prepared above.
    if (global)
        OwnerOnlyIni(global->fileName());
    // The mark may go only once the global file holds the new Login/AutoLogin; after a failed save
    // it is still needed to keep auto-login off at the next load. The block is const, so the
    // caller's autoLoginOffPending is not reset here.
    if (global && saved)
        UnmarkAutoLoginOff(globalFolder);
    OwnerOnlyIni(user.fileName());
    return saved;
}

QString AutoLoginOffMarkPath(const QString &globalFolder)
{
    return globalFolder + QStringLiteral("/AutoLogin.off");
}

// The mark counts in either of two places, as a file in the global folder or as an entry in
// KeptChanges, because MarkAutoLoginOff falls back to the second.
bool AutoLoginOffMarked(const QString &globalFolder)
{
    if (globalFolder.isEmpty())
        return false;
    const QString path = AutoLoginOffMarkPath(globalFolder);
    return QFileInfo::exists(path) || KeptChanges::Has(path);
}

// True means that the mark stands in one of its places, whether made now or earlier; false means
// that there is no folder or that neither place took it.
bool MarkAutoLoginOff(const QString &globalFolder)
{
    if (globalFolder.isEmpty())
        return false;
    const QString path = AutoLoginOffMarkPath(globalFolder);
    if (QFileInfo::exists(path))
        return true;
    // Nothing is written into it: its name is all it says. Owner-only from
    // its making, as everything under User is.
    const QByteArray name = QFile::encodeName(path);
    // Without O_EXCL, a mark that appeared since the test above is simply opened, which is just as
    // good. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Done through the descriptor, so it has to come before the close.
        TakeFolderOwner(fd, name.toStdString());
        ::close(fd);
        MakeOwnerOnly(name.toStdString());
        return true;
    }
    // A folder that takes no new name (a disk read-only): the mark is kept in
    // the user's own folder outside it, where it counts as well.
    return KeptChanges::Has(path) || KeptChanges::Keep(path, QByteArray());
}

void UnmarkAutoLoginOff(const QString &globalFolder)
{
    if (globalFolder.isEmpty())
        return;
    const QString path = AutoLoginOffMarkPath(globalFolder);
    // Both places are cleared, since either one alone would keep auto-login off. A missing file
    // does no harm: remove just returns false.
    QFile::remove(path);
    KeptChanges::Drop(path);
}
