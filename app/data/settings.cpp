#include "settings.h"

#include "storedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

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
    if (!dir.cd(QStringLiteral("../User")))
        return QString();
    return dir.absolutePath();
}

void LoadSettings(SettingsBlock *s, const QString &globalFolder, const QString &userFolder)
{
    if (!s)
        return;
    QSettings user(ConfigPath(userFolder), QSettings::IniFormat);

    if (!globalFolder.isEmpty()) {
        QSettings g(ConfigPath(globalFolder), QSettings::IniFormat);
        s->autoStart = g.value(QStringLiteral("Login/AutoStart")).toBool();
        s->autoLogin = g.value(QStringLiteral("Login/AutoLogin")).toBool();
        s->captureFormat = g.value(QStringLiteral("Storyage/Capture")).toInt();
        s->recordType = g.value(QStringLiteral("Storyage/RecordType")).toInt();
        QString text = g.value(QStringLiteral("Basic/Language")).toString();
        if (!text.isEmpty())
            s->language = text;
        // A port is taken only together with its server.
        text = g.value(QStringLiteral("DDNS/ServerIP")).toString();
        if (!text.isEmpty()) {
            s->ddnsServer = text;
            s->ddnsPort = g.value(QStringLiteral("DDNS/ServerPort")).toInt();
        }
        text = g.value(QStringLiteral("DDNS/LoginName")).toString();
        if (!text.isEmpty())
            s->ddnsLoginName = text;
        text = g.value(QStringLiteral("DDNS/LoginPwd")).toString();
        if (!text.isEmpty())
            s->ddnsPassword = text;
        text = g.value(QStringLiteral("vveye/ServerIP")).toString();
        if (!text.isEmpty()) {
            s->natServer = text;
            s->natPort = g.value(QStringLiteral("vveye/ServerPort")).toInt();
        }
        text = g.value(QStringLiteral("vveye/LoginName")).toString();
        if (!text.isEmpty())
            s->natLoginName = text;
        text = g.value(QStringLiteral("vveye/LoginPwd")).toString();
        if (!text.isEmpty())
            s->natPassword = text;
    }

    s->startRecordPlan = user.value(QStringLiteral("Basic/StartRecordPlan")).toBool();
    s->recoverPreview = user.value(QStringLiteral("Basic/RecoverPreview")).toBool();
    s->alarmSound = user.value(QStringLiteral("Alarm/Sound")).toBool();
    s->alarmSoundFile = user.value(QStringLiteral("Alarm/SoundFile")).toString();
    s->popDialog = user.value(QStringLiteral("Alarm/PopDialog")).toBool();
    s->windowsCount = user.value(QStringLiteral("Alarm/WindowsCount")).toInt();
    s->acceptAll = user.value(QStringLiteral("Alarm/AcceptAll")).toBool();
    s->popEmap = user.value(QStringLiteral("Alarm/PopEmap")).toBool();
    s->clockCheck = user.value(QStringLiteral("Time/isCheck")).toUInt();
    s->clockCheckTime = QTime::fromString(user.value(QStringLiteral("Time/CheckTime")).toString(), QStringLiteral("hh:mm:ss"));
    if (!s->clockCheckTime.isValid())
        s->clockCheckTime = user.value(QStringLiteral("Time/CheckTime")).toTime();
    if (!s->clockCheckTime.isValid()) // missing or unreadable: midnight, not an empty time
        s->clockCheckTime = QTime(0, 0, 0);
    s->picturePath = user.value(QStringLiteral("Storage/PicturePath")).toString();
    s->captureFormat = user.value(QStringLiteral("Storage/PicBMP")).toInt();
    s->manualRecordPath = user.value(QStringLiteral("Storage/HandleRecordPath")).toString();
    s->remoteRecordPath = user.value(QStringLiteral("Storage/RemoteRecordPath")).toString();
    s->backupRecordPath = user.value(QStringLiteral("Storage/BackupRecordPath")).toString();
    s->minFreeSpace = user.value(QStringLiteral("Storage/MiniLimitSpace")).toInt();
    s->manualPackInterval = user.value(QStringLiteral("Storage/HandlePackInterval")).toInt();
    s->cover = user.value(QStringLiteral("Storage/isCover")).toBool();
    s->timedCover = user.value(QStringLiteral("Storage/isTimeCover")).toBool();
    s->timedPackInterval = user.value(QStringLiteral("Storage/TimePackInterval")).toInt();
    s->alarmLogDays = user.value(QStringLiteral("Others/AlarmLogSaveTime")).toInt();
    s->systemLogDays = user.value(QStringLiteral("Others/SystemLogSaveTime")).toInt();

    if (s->picturePath.isEmpty())
        s->picturePath = userFolder + QStringLiteral("/Picture");
    if (s->manualRecordPath.isEmpty())
        s->manualRecordPath = userFolder + QStringLiteral("/ManualRecord");
    if (s->remoteRecordPath.isEmpty())
        s->remoteRecordPath = userFolder + QStringLiteral("/DeviceRecord");
    if (s->backupRecordPath.isEmpty())
        s->backupRecordPath = userFolder + QStringLiteral("/BackRecord");
    if (s->minFreeSpace == 0)
        s->minFreeSpace = 1;
    if (s->alarmLogDays == 0)
        s->alarmLogDays = 10;
    if (s->systemLogDays == 0)
        s->systemLogDays = 10;
}

bool IniFileReads(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || (info.isFile() && info.size() == 0))
        return true;
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // The lines QSettings refuses (it reports a FormatError for them, but
    // only to the first reader of a file it caches): a section without its
    // ']', a key without '=', a NUL byte.
    const QByteArray text = file.readAll();
    if (text.contains('\0'))
        return false;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') ? !line.contains(']') : !line.contains('='))
            return false;
    }
    return true;
}

void OwnerOnlyIni(const QString &path)
{
    if (!QFile::exists(path)) {
        QFile create(path);
        if (!create.open(QIODevice::WriteOnly))
            return;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    MakeOwnerOnly(QFile::encodeName(path).toStdString());
}

bool SaveSettings(const SettingsBlock &s, const QString &globalFolder, const QString &userFolder)
{
    bool ok = true;
    // QSettings replaces an INI file through a temporary file and a rename,
    // so a failed write leaves the previous file untouched.
    if (!globalFolder.isEmpty()) {
        OwnerOnlyIni(ConfigPath(globalFolder));
        QSettings g(ConfigPath(globalFolder), QSettings::IniFormat);
        g.setValue(QStringLiteral("Login/AutoStart"), s.autoStart);
        g.setValue(QStringLiteral("Login/AutoLogin"), s.autoLogin);
        g.setValue(QStringLiteral("Basic/Language"), s.language);
        g.setValue(QStringLiteral("Storyage/Capture"), s.captureFormat);
        g.setValue(QStringLiteral("Storyage/RecordType"), s.recordType);
        g.setValue(QStringLiteral("DDNS/ServerIP"), s.ddnsServer);
        g.setValue(QStringLiteral("DDNS/LoginName"), s.ddnsLoginName);
        g.setValue(QStringLiteral("DDNS/LoginPwd"), s.ddnsPassword);
        g.setValue(QStringLiteral("DDNS/ServerPort"), s.ddnsPort);
        g.setValue(QStringLiteral("vveye/ServerIP"), s.natServer);
        g.setValue(QStringLiteral("vveye/LoginName"), s.natLoginName);
        g.setValue(QStringLiteral("vveye/LoginPwd"), s.natPassword);
        g.setValue(QStringLiteral("vveye/ServerPort"), s.natPort);
        g.setValue(QStringLiteral("vveye/type"), s.natType);
        g.sync();
        OwnerOnlyIni(ConfigPath(globalFolder));
        ok = g.status() == QSettings::NoError && ok;
    }

    OwnerOnlyIni(ConfigPath(userFolder));
    QSettings u(ConfigPath(userFolder), QSettings::IniFormat);
    u.setValue(QStringLiteral("Basic/StartRecordPlan"), s.startRecordPlan);
    u.setValue(QStringLiteral("Basic/RecoverPreview"), s.recoverPreview);
    u.setValue(QStringLiteral("Alarm/Sound"), s.alarmSound);
    u.setValue(QStringLiteral("Alarm/SoundFile"), s.alarmSoundFile);
    u.setValue(QStringLiteral("Alarm/PopDialog"), s.popDialog);
    u.setValue(QStringLiteral("Alarm/WindowsCount"), s.windowsCount);
    u.setValue(QStringLiteral("Alarm/AcceptAll"), s.acceptAll);
    u.setValue(QStringLiteral("Alarm/PopEmap"), s.popEmap);
    u.setValue(QStringLiteral("Time/isCheck"), s.clockCheck);
    u.setValue(QStringLiteral("Time/CheckTime"), s.clockCheckTime.toString(QStringLiteral("hh:mm:ss")));
    u.setValue(QStringLiteral("Storage/PicturePath"), s.picturePath);
    u.setValue(QStringLiteral("Storage/PicBMP"), s.captureFormat);
    u.setValue(QStringLiteral("Storage/HandleRecordPath"), s.manualRecordPath);
    u.setValue(QStringLiteral("Storage/RemoteRecordPath"), s.remoteRecordPath);
    u.setValue(QStringLiteral("Storage/BackupRecordPath"), s.backupRecordPath);
    u.setValue(QStringLiteral("Storage/MiniLimitSpace"), s.minFreeSpace);
    u.setValue(QStringLiteral("Storage/HandlePackInterval"), s.manualPackInterval);
    u.setValue(QStringLiteral("Storage/isCover"), s.cover);
    u.setValue(QStringLiteral("Storage/isTimeCover"), s.timedCover);
    u.setValue(QStringLiteral("Storage/TimePackInterval"), s.timedPackInterval);
    u.setValue(QStringLiteral("Others/AlarmLogSaveTime"), s.alarmLogDays);
    u.setValue(QStringLiteral("Others/SystemLogSaveTime"), s.systemLogDays);
    u.sync();
    OwnerOnlyIni(ConfigPath(userFolder));
    ok = u.status() == QSettings::NoError && ok;
    return ok;
}
