// The lock a settings save takes ("<file>.lock", QLockFile's form, as QSettings' saves take it) when another
// program left one: a live holder's lock is never broken, however old (a program may hold it longer than
// QLockFile's 30 s), and the save is told as held; a lock whose holder is gone is taken over; and one left on a
// disk that is read-only is told as the read-only disk it is, the change written once the disk is writable.
#include "core/inisettings.h"
#include "data/configfile.h"
#include "refusingdisk.h"

#include <QCoreApplication>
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

// A process of this machine that lives until the object goes (a program that took a lock and went on with its
// work), or one that has already ended.
class OtherProcess
{
public:
    explicit OtherProcess(bool live)
    {
        int release[2];
        if (::pipe2(release, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        m_named = m_pid;
        if (m_pid == 0) {
            ::close(release[1]);
            char c = 0;
            if (live)
                while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
                }
            ::_exit(0);
        }
        ::close(release[0]);
        m_release = release[1];
        if (!live)
            End();
    }
    ~OtherProcess() { End(); }
    OtherProcess(const OtherProcess &) = delete;
    OtherProcess &operator=(const OtherProcess &) = delete;

    // A lock naming the process as QLockFile writes one (pid, program, machine, its id, the boot's id), with no
    // lock of the system on it: what a program leaves that takes its lock on a file system without them, or
    // writes the form itself.
    QByteArray LockText() const
    {
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        return QByteArray::number(qint64(m_named)) + '\n' + program.toUtf8() + '\n'
               + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
               + QSysInfo::bootUniqueId() + '\n';
    }

private:
    void End()
    {
        if (m_release >= 0)
            ::close(m_release);
        m_release = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    pid_t m_pid = -1;   // while it lives
    pid_t m_named = -1; // the process, living or ended
    int m_release = -1;
};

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
    }

    void liveLocksAreNeverBroken()
    {
        QFETCH(QString, holder);
        QFETCH(int, age);
        QFETCH(bool, held);
        const QString path = NewConfig(m_dir.path());
        QVERIFY(!path.isEmpty());
        const QString lock = path + QStringLiteral(".lock");
        std::unique_ptr<HeldByAnotherProgram> locked;
        std::unique_ptr<OtherProcess> named;
        if (holder == QLatin1String("live, locked")) {
            locked.reset(new HeldByAnotherProgram(lock));
            QVERIFY(locked->IsHeld());
        } else if (holder == QLatin1String("nobody named")) {
            QVERIFY(Write(lock, QByteArray()));
        } else {
            named.reset(new OtherProcess(holder == QLatin1String("live, named")));
            QVERIFY(Write(lock, named->LockText()));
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
            locked.reset();
            named.reset();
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
            OtherProcess ended(false);
            QVERIFY(Write(lock, ended.LockText()));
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
