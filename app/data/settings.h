#ifndef SETTINGS_H
#define SETTINGS_H

#include "core/inifilecheck.h" // IniFileReads, whether a Config.ini reads

#include <QList>
#include <QPair>
#include <QString>
#include <QTime>
#include <QVariant>

#include <functional>

// The storage part of the settings as a record of its own.
struct StorageSettings
{
    QString picturePath;
    QString manualRecordPath;
    QString remoteRecordPath;
    QString backupRecordPath;
    int minFreeSpace = 1;        // MB
    int manualPackInterval = 0;  // minutes
    int captureFormat = 0;       // 0 JPEG, other BMP
    int recordType = 0;          // 0 ".h264", other ".avi"
    bool cover = false;
    int timedPackInterval = 15;  // minutes
    bool timedCover = false;
};

// Built-in servers of the installation; the Config.ini keys override them.
extern const char *const kDefaultDdnsServer;
extern const char *const kDefaultNatServer;

// The settings block of the data manager (CDataManager::m_settings): the
// installation's settings from ../User/Config.ini (G) and the logged-in
// user's from <user folder>/Config.ini (U). Filled once after login and
// written back on request; other subsystems read the fields directly.
struct SettingsBlock
{
    QString language = QStringLiteral("English");   // G Basic/Language
    bool autoStart = false;                        // G Login/AutoStart
    bool autoLogin = false;                        // G Login/AutoLogin
    bool startRecordPlan = false;                  // U Basic/StartRecordPlan
    bool recoverPreview = false;                   // U Basic/RecoverPreview
    QString ddnsServer = QString::fromLatin1(kDefaultDdnsServer); // G DDNS/ServerIP
    int ddnsPort = 15000;                          // G DDNS/ServerPort
    QString ddnsLoginName = QStringLiteral("admin"); // G DDNS/LoginName
    QString ddnsPassword = QStringLiteral("804917"); // G DDNS/LoginPwd (the service's account, stored as the file has it)
    QString natServer = QString::fromLatin1(kDefaultNatServer); // G vveye/ServerIP
    int natPort = 8000;                            // G vveye/ServerPort
    QString natLoginName;                          // G vveye/LoginName
    QString natPassword;                           // G vveye/LoginPwd
    int natType = 3;                               // G vveye/type (written only)
    bool alarmSound = false;                       // U Alarm/Sound
    QString alarmSoundFile;                        // U Alarm/SoundFile
    bool popDialog = false;                        // U Alarm/PopDialog
    bool popEmap = false;                          // U Alarm/PopEmap
    int windowsCount = 0;                          // U Alarm/WindowsCount
    bool acceptAll = false;                        // U Alarm/AcceptAll
    unsigned int clockCheck = 0;                   // U Time/isCheck: bit 0 on, bit d weekday d (1 Monday .. 7 Sunday)
    QTime clockCheckTime = QTime(0, 0, 0);         // U Time/CheckTime
    QString picturePath;                           // U Storage/PicturePath
    QString manualRecordPath;                      // U Storage/HandleRecordPath
    QString remoteRecordPath;                      // U Storage/RemoteRecordPath
    QString backupRecordPath;                      // U Storage/BackupRecordPath
    int minFreeSpace = 1;                          // U Storage/MiniLimitSpace (MB)
    int manualPackInterval = 0;                    // U Storage/HandlePackInterval
    int captureFormat = 0;                         // G Storyage/Capture and U Storage/PicBMP
    int recordType = 0;                            // G Storyage/RecordType
    bool cover = false;                            // U Storage/isCover
    int timedPackInterval = 15;                    // U Storage/TimePackInterval
    bool timedCover = false;                       // U Storage/isTimeCover
    int alarmLogDays = 0;                          // U Others/AlarmLogSaveTime
    int systemLogDays = 0;                         // U Others/SystemLogSaveTime
    // No key of its own: a log-out's "not automatically" (autoLogin false)
    // that no save has written into the global file yet. Every save of the
    // block writes it; one that succeeds ends it (so does the user's ticking
    // the automatic log-in again, once saved).
    bool autoLoginOffPending = false;

    // True when the clock synchronisation runs on that weekday (1 Monday .. 7 Sunday).
    bool ClockCheckOn(int weekday) const;
    // Copies the storage fields; captureFormat and recordType of out stay.
    void GetStorageSettings(StorageSettings *out) const;
};

// The folder of the global Config.ini: "../User" beside the program folder,
// empty when that folder does not exist (then the global file is neither
// read nor written).
QString GlobalConfigFolder(const QString &programFolder);

// A value of an INI file by its "section/key"; an invalid QVariant for a
// key the file does not hold.
using IniLookup = std::function<QVariant(const QString &key)>;
// The block's keys of one file read into the block, as LoadSettings reads
// them (a missing key reads as false, 0 or an empty text; the global file's
// servers keep their defaults), without the fix-ups.
void ReadGlobalSettings(const IniLookup &value, SettingsBlock *block);
void ReadUserSettings(const IniLookup &value, SettingsBlock *block);
// The block's keys of each file with the block's values, in the order
// SaveSettings writes them.
using IniValues = QList<QPair<QString, QVariant>>;
IniValues GlobalSettingsKeys(const SettingsBlock &block);
IniValues UserSettingsKeys(const SettingsBlock &block);

// Fills the block from <globalFolder>/Config.ini (skipped when globalFolder
// is empty) and <userFolder>/Config.ini, then applies the fix-ups (empty
// folders below the user folder, minimum free space and log retention).
// A log-out's "not automatically" still marked beside the global file
// (AutoLoginOffMarked) reads as autoLogin false, pending.
void LoadSettings(SettingsBlock *block, const QString &globalFolder, const QString &userFolder);

// Writes the block's keys into both files (the global one only when
// globalFolder is not empty), keeping every other key the files hold. The
// two are saved as one (SaveIniFilesTogether): both new files are written
// whole before either replaces its file, so a failed save leaves both old
// files as they were. Returns false when the files could not be written. It writes into whatever
// file is there: one that does not read is readied first
// (ReadyConfigForWrite, configfile.h). Once the global file holds the
// block's automatic log-in, its mark (MarkAutoLoginOff) goes.
[[nodiscard]] bool SaveSettings(const SettingsBlock &block, const QString &globalFolder, const QString &userFolder);

// The files hold passwords: made owner-only before a save replaces them
// (its replacement keeps the mode of the file it replaces, so a missing file
// is created first) and again after; under User their folders too. A file
// the user made read-only (StoredFileIsReadOnly) keeps its mode: no save
// writes it.
void OwnerOnlyIni(const QString &path);

// A log-out's "not automatically" that the global Config.ini could not be
// made to say (a full disk): an empty file beside it, which a full disk
// still takes, since it needs no room for data. While it is there no start
// logs in by itself, whatever the settings file says; it goes once a save
// writes Login/AutoLogin into that file (off, or on because the user ticked
// it again). The folder is the global file's (GlobalConfigFolder). Where
// that folder takes no new name (its disk read-only), the mark is kept in
// the user's own folder outside it (KeptChanges), and counts the same.
QString AutoLoginOffMarkPath(const QString &globalFolder);
bool AutoLoginOffMarked(const QString &globalFolder);
// False when the mark could be made nowhere.
[[nodiscard]] bool MarkAutoLoginOff(const QString &globalFolder);
void UnmarkAutoLoginOff(const QString &globalFolder);

#endif
