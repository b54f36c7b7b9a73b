// Settings saved on a disk that fills during the save: a save is whole or
// not made. Whatever room the disk has left, either the new file holds
// every key, the changed one with its new value, or the old file stays
// byte for byte and the save says it failed; nothing is left beside it.
#include "core/inisettings.h"
#include "data/settings.h"
#include "fillingdisk.h"
#include "storemark.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

QByteArray Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A user's settings with the keys of another tool beside them, `keys` of
// them in one section, each value `length` characters long.
QByteArray Settings(int keys, int length)
{
    QByteArray text = QByteArray(platform::kIniStoreMark) + "\n[Storage]\nPicturePath=/data/old\n\n[Other]\n";
    for (int i = 0; i < keys; ++i)
        text += "Key" + QByteArray::number(i) + "=" + QByteArray(length, char('a' + i % 26)) + "\n";
    return text;
}

// A file system of its own, in memory, of the given size, mounted on a
// folder for the test's life (root only: elsewhere none is made).
class SmallDisk
{
public:
    explicit SmallDisk(const QString &size)
    {
        m_mounted = m_dir.isValid()
                    && ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0,
                               QByteArray("size=" + size.toLatin1() + ",mode=0700").constData())
                           == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    bool IsMounted() const { return m_mounted; }
    QString Path() const { return m_dir.path(); }
    qint64 Free() const
    {
        struct statvfs st;
        return ::statvfs(QFile::encodeName(m_dir.path()).constData(), &st) == 0 ? qint64(st.f_bavail) * qint64(st.f_bsize) : -1;
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

} // namespace

// What a save of the old settings with a new picture folder left in its
// folder: when it says it saved, every old value but that one and the new
// folder; when it failed, the old file byte for byte; either way nothing
// beside the file.
static void CheckOutcome(bool saved, const QString &at, const QByteArray &old, const QByteArray &after,
                         const QString &where)
{
    if (saved) {
        const QSettings::SettingsMap oldKeys = ReadIniValues(old);
        const QSettings::SettingsMap read = ReadIniValues(after);
        for (auto key = oldKeys.constBegin(); key != oldKeys.constEnd(); ++key) {
            if (key.key() != QLatin1String("Storage/PicturePath"))
                QVERIFY2(read.value(key.key()) == key.value(),
                         qPrintable(where + QStringLiteral(": %1 written of %2, ").arg(after.size()).arg(old.size())
                                    + key.key()));
        }
        QVERIFY2(read.value(QStringLiteral("Storage/PicturePath")).toString() == QLatin1String("/data/new"),
                 qPrintable(where));
    } else {
        QVERIFY2(after == old, qPrintable(where + QStringLiteral(": the old file changed, %1 bytes of %2")
                                                      .arg(after.size())
                                                      .arg(old.size())));
    }
    const QStringList beside = QDir(at).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QVERIFY2(beside == QStringList{QStringLiteral("Config.ini")}, qPrintable(where + QLatin1Char(' ') + beside.join(' ')));
}

// After a save that failed: a read of the settings gives the old values
// and leaves the file as it was.
static void CheckReadAfterFailure(const QString &at, const QByteArray &old, const QString &where)
{
    SettingsBlock read;
    LoadSettings(&read, QString(), at);
    QVERIFY2(read.picturePath == QLatin1String("/data/old"), qPrintable(where + QStringLiteral(": read ") + read.picturePath));
    QVERIFY2(Read(at + QStringLiteral("/Config.ini")) == old, qPrintable(where + QStringLiteral(": the read wrote the file")));
}

class tst_ConfigFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void saveIsWholeOrNotMade_data()
    {
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("length");
        // About 38 KB: written in one piece larger than QSaveFile's buffer.
        QTest::newRow("400 keys of another tool") << 400 << 90;
        // Under QSaveFile's buffer: written at its commit.
        QTest::newRow("a few keys") << 20 << 40;
        // One value larger than the buffer, written last.
        QTest::newRow("one long value") << 1 << 40000;
    }

    void saveIsWholeOrNotMade()
    {
        QFETCH(int, keys);
        QFETCH(int, length);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray old = Settings(keys, length);
        // One folder for every save: a failed save leaves nothing behind,
        // on the disk or in memory, for the next one on the same file.
        const QString at = dir.path();
        const QString path = at + QStringLiteral("/Config.ini");
        QVERIFY(Write(path, old));
        SettingsBlock block;
        LoadSettings(&block, QString(), at);
        QCOMPARE(block.picturePath, QStringLiteral("/data/old"));
        block.picturePath = QStringLiteral("/data/new");

        // What a save with ample room writes.
        qint64 needed = 0;
        {
            FillingDisk::Armed ample(at, qint64(1) << 40);
            QVERIFY(SaveSettings(block, QString(), at));
            needed = FillingDisk::Written();
        }
        QVERIFY(needed > old.size());
        QVERIFY(Write(path, old));

        int failed = 0;
        int saved = 0;
        const qint64 step = qMax<qint64>(1, needed / 97);
        for (qint64 room = 0; room <= needed; room = room < needed ? qMin(room + step, needed) : needed + 1) {
            bool ok = false;
            {
                FillingDisk::Armed filling(at, room);
                ok = SaveSettings(block, QString(), at);
            }
            const QByteArray after = Read(path);
            ++(ok ? saved : failed);
            const QString where = QStringLiteral("room %1 of %2").arg(room).arg(needed);
            CheckOutcome(ok, at, old, after, where);
            if (QTest::currentTestFailed())
                return;
            if (!ok)
                CheckReadAfterFailure(at, old, where);
            if (QTest::currentTestFailed())
                return;
        }
        // Every room short of what the save needs fails it; that room saves.
        QCOMPARE(saved, 1);
        QVERIFY(failed > 90);
    }

    // A save that failed, then reads and a save of another key on the same
    // file, with another object on it alive throughout: the change that was
    // not saved is read nowhere and never written later.
    void failedSaveIsNeitherReadNorWrittenLater_data()
    {
        QTest::addColumn<bool>("realDisk");
        QTest::newRow("emulated full disk") << false;
        QTest::newRow("file system full (root)") << true;
    }

    void failedSaveIsNeitherReadNorWrittenLater()
    {
        QFETCH(bool, realDisk);
        SmallDisk disk(QStringLiteral("1m"));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (realDisk && !disk.IsMounted())
            QSKIP("no file system of the test's own can be mounted here (root only)");
        const QString at = realDisk ? disk.Path() + QStringLiteral("/u") : dir.path();
        QVERIFY(QDir().mkpath(at));
        const QString path = at + QStringLiteral("/Config.ini");
        const QByteArray old = Settings(20, 40);
        QVERIFY(Write(path, old));
        const CIniSettings alive(path);
        QCOMPARE(alive.value(QStringLiteral("Storage/PicturePath")).toString(), QStringLiteral("/data/old"));

        SettingsBlock block;
        LoadSettings(&block, QString(), at);
        block.picturePath = QStringLiteral("/data/new");
        const QString filler = disk.Path() + QStringLiteral("/filler");
        if (realDisk) {
            QVERIFY(Write(filler, QByteArray(int(disk.Free()), 'f')));
            QCOMPARE(disk.Free(), qint64(0));
            QVERIFY(!SaveSettings(block, QString(), at));
            QVERIFY(QFile::remove(filler));
        } else {
            FillingDisk::Armed full(at, 0);
            QVERIFY(!SaveSettings(block, QString(), at));
        }
        QCOMPARE(Read(path), old);

        // Room again: every reader reads the file as it was, and leaves it so.
        CheckReadAfterFailure(at, old, QStringLiteral("after the failed save"));
        QCOMPARE(alive.value(QStringLiteral("Storage/PicturePath")).toString(), QStringLiteral("/data/old"));
        // Another writer's save on the file writes its own key only.
        CIniSettings other(path);
        other.setValue(QStringLiteral("Other/Key0"), QStringLiteral("changed"));
        QVERIFY(other.Save());
        const QSettings::SettingsMap now = ReadIniValues(Read(path));
        QCOMPARE(now.value(QStringLiteral("Other/Key0")).toString(), QStringLiteral("changed"));
        QCOMPARE(now.value(QStringLiteral("Storage/PicturePath")).toString(), QStringLiteral("/data/old"));
        // The save asked for again now goes through whole.
        QVERIFY(SaveSettings(block, QString(), at));
        SettingsBlock read;
        LoadSettings(&read, QString(), at);
        QCOMPARE(read.picturePath, QStringLiteral("/data/new"));
    }

    // The same on a real file system that fills: there the save's scratch
    // copies take room and give it back as they are replaced, so that a
    // file cut short early can leave room for what comes after it.
    void saveOnASmallFileSystem()
    {
        SmallDisk disk(QStringLiteral("1m"));
        if (!disk.IsMounted())
            QSKIP("no file system of the test's own can be mounted here (root only)");
        const QByteArray old = Settings(400, 90);
        SettingsBlock block;
        block.picturePath = QStringLiteral("/data/new");
        int failed = 0;
        int saved = 0;
        const qint64 page = 4096;
        // One folder for every save, the old settings written back before
        // each; the disk filled but for the room.
        const QString at = disk.Path() + QStringLiteral("/s");
        QVERIFY(QDir().mkpath(at));
        for (int pages = 0; pages <= 40; ++pages) {
            QFile::remove(disk.Path() + QStringLiteral("/filler"));
            QVERIFY(Write(at + QStringLiteral("/Config.ini"), old));
            const QString filler = disk.Path() + QStringLiteral("/filler");
            QFile::remove(filler);
            const qint64 fill = disk.Free() - pages * page;
            QVERIFY(fill >= 0);
            QVERIFY(Write(filler, QByteArray(int(fill), 'f')));
            QCOMPARE(disk.Free(), pages * page);
            const bool ok = SaveSettings(block, QString(), at);
            const QByteArray after = Read(at + QStringLiteral("/Config.ini"));
            ++(ok ? saved : failed);
            const QString where = QStringLiteral("%1 free pages").arg(pages);
            CheckOutcome(ok, at, old, after, where);
            if (QTest::currentTestFailed())
                return;
            if (!ok)
                CheckReadAfterFailure(at, old, where);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(failed > 0);
        QVERIFY(saved > 0);
    }
};

QTEST_GUILESS_MAIN(tst_ConfigFullDisk)
#include "tst_configfulldisk.moc"
