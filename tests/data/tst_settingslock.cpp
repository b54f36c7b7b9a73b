// The lock a settings save takes ("<file>.lock", QLockFile's form, as QSettings' saves take it) when another
// program left one: a live holder's lock is never broken, however old (a program may hold it longer than
// QLockFile's 30 s), and the save is told as held; a lock whose holder is gone is taken over; and one left on a
// disk that is read-only is told as the read-only disk it is, the change written once the disk is writable.
#include "core/inisettings.h"
#include "data/configfile.h"
#include "refusingdisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QByteArray kSettings = "[Alarm]\nAcceptAll=false\nSound=true\n";
const QString kHeld = QStringLiteral("Tip.The settings file is held by another program: the settings are not saved.");
const QString kDiskReadOnly = QStringLiteral("Tip.The settings could not be saved: the disk is read-only.");

bool Write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Sets the file's time the seconds back from now.
bool Age(const QString &path, int seconds)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// When the process started, as /proc/<pid>/stat's 22nd field gives it.
QByteArray ProcessStart(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

// The lock a killed program left, as QLockFile writes it with the start this program adds, naming a process id
// that is now this test's own (a container's restart gives the same ids to the same program).
QByteArray KilledHoldersLock()
{
    const qint64 pid = QCoreApplication::applicationPid();
    return QByteArray::number(pid) + '\n' + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8()
           + '\n' + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
           + QSysInfo::bootUniqueId() + '\n' + QByteArray::number(ProcessStart(pid).toLongLong() - 1) + '\n';
}

} // namespace

class TstSettingsLock : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_files = 0;

    QString NewConfig(const QString &folder)
    {
        const QString path = folder + QStringLiteral("/f%1/Config.ini").arg(++m_files);
        QDir().mkpath(QFileInfo(path).path());
        return Write(path, kSettings) ? path : QString();
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Another program's lock, made old: the save is refused as held while its holder lives (holding the lock
    // through the system, or only naming itself in the file) and gets through once it is gone; a lock whose
    // holder has ended, or that names nobody and is past QLockFile's 30 s, is taken over at once.
    void liveLocksAreNeverBroken_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("held");
        QTest::newRow("a live program's lock, 60 s old") << "live, locked" << 60 << true;
        QTest::newRow("a live program's lock, 1 h old") << "live, locked" << 3600 << true;
        QTest::newRow("a live program named in the lock, 60 s old") << "live, named" << 60 << true;
        QTest::newRow("a live program named in the lock, 1 h old") << "live, named" << 3600 << true;
        QTest::newRow("an ended program's lock, just made") << "ended" << 0 << false;
        QTest::newRow("an ended program's lock, 60 s old") << "ended" << 60 << false;
        QTest::newRow("a lock naming nobody, just made") << "nobody named" << 0 << true;
        QTest::newRow("a lock naming nobody, 60 s old") << "nobody named" << 60 << false;
        // The start a lock names tells its holder from a later process under the same id.
        QTest::newRow("a live program named in the lock with its start, 1 h old") << "live, named, start" << 3600 << true;
        QTest::newRow("a killed program's lock, its id now this program's, just made") << "id given again" << 0 << false;
        QTest::newRow("a killed program's lock, its id now this program's, 1 h old") << "id given again" << 3600 << false;
    }

    void liveLocksAreNeverBroken()
    {
        QFETCH(QString, holder);
        QFETCH(int, age);
        QFETCH(bool, held);
        const QString path = NewConfig(m_dir.path());
        QVERIFY(!path.isEmpty());
        const QString lock = path + QStringLiteral(".lock");
        std::unique_ptr<HeldByAnotherProgram> other;
        if (holder == QLatin1String("nobody named")) {
            QVERIFY(Write(lock, QByteArray()));
        } else if (holder == QLatin1String("id given again")) {
            QVERIFY(Write(lock, KilledHoldersLock()));
        } else {
            const bool locked = holder == QLatin1String("live, locked");
            other.reset(new HeldByAnotherProgram(lock, locked ? HeldByAnotherProgram::Hold::Locked
                                                                : HeldByAnotherProgram::Hold::Named));
            QVERIFY(other->IsHeld());
            if (holder == QLatin1String("ended"))
                other->Release();
            if (holder == QLatin1String("live, named, start")) {
                QFile named(lock);
                QVERIFY(named.open(QIODevice::ReadOnly));
                const QByteArray start = ProcessStart(named.readLine().trimmed().toLongLong());
                QVERIFY(!start.isEmpty());
                QFile file(lock);
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
                QVERIFY(file.write(start + '\n') > 0);
            }
        }
        QVERIFY(Age(lock, age));

        CIniSettings settings(path);
        settings.setValue(QStringLiteral("Alarm/AcceptAll"), true);
        QCOMPARE(settings.Save(), !held);
        if (held) {
            QCOMPARE(ConfigNotSavedTextKey({path}), kHeld);
            QCOMPARE(CIniSettings(path).value(QStringLiteral("Alarm/AcceptAll")).toBool(), false);
            QVERIFY(QFileInfo::exists(lock));
            // The holder goes (ends, or lets its lock go): the change that waited is written.
            other.reset();
            if (holder == QLatin1String("nobody named"))
                QVERIFY(QFile::remove(lock));
            QVERIFY(settings.Save());
        }
        QCOMPARE(CIniSettings(path).value(QStringLiteral("Alarm/AcceptAll")).toBool(), true);
        QCOMPARE(CIniSettings(path).value(QStringLiteral("Alarm/Sound")).toBool(), true);
        QVERIFY(!QFileInfo::exists(lock));
    }

    // A lock left by a program that has ended, on a disk that has turned read-only: the disk is what refuses the
    // save, told so (not as another program's hold); once it is writable the lock is taken over and the change
    // written.
    void leftLockOnAReadOnlyDisk()
    {
        ReadOnlyForAWhile disk;
        if (!disk.IsMounted())
            QSKIP(disk.Why());
        const QString path = NewConfig(disk.Path());
        QVERIFY(!path.isEmpty());
        const QString lock = path + QStringLiteral(".lock");
        {
            HeldByAnotherProgram ended(lock, HeldByAnotherProgram::Hold::Named);
            QVERIFY(ended.IsHeld());
        }
        CIniSettings settings(path);
        settings.setValue(QStringLiteral("Alarm/AcceptAll"), true);
        QVERIFY(disk.SetReadOnly(true));
        QVERIFY(!settings.Save());
        QCOMPARE(ConfigNotSavedTextKey({path}), kDiskReadOnly);
        QVERIFY(!settings.Save());
        QCOMPARE(ConfigNotSavedTextKey({path}), kDiskReadOnly);
        QCOMPARE(CIniSettings(path).value(QStringLiteral("Alarm/AcceptAll")).toBool(), false);

        QVERIFY(disk.SetReadOnly(false));
        QVERIFY(settings.Save());
        QCOMPARE(CIniSettings(path).value(QStringLiteral("Alarm/AcceptAll")).toBool(), true);
        QVERIFY(!QFileInfo::exists(lock));
    }
};

QTEST_GUILESS_MAIN(TstSettingsLock)
#include "tst_settingslock.moc"
