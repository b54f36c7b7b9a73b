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
        // Each save in a folder of its own: QSettings keeps the changes of
        // a save that failed for the next object on the same file, which
        // writes them as it opens it.
        int folders = 0;
        auto folder = [&dir, &old, &folders]() {
            const QString made = dir.filePath(QStringLiteral("s%1").arg(++folders, 5, 10, QLatin1Char('0')));
            return QDir().mkpath(made) && Write(made + QStringLiteral("/Config.ini"), old) ? made : QString();
        };
        SettingsBlock block;
        const QString first = folder();
        QVERIFY(!first.isEmpty());
        LoadSettings(&block, QString(), first);
        QCOMPARE(block.picturePath, QStringLiteral("/data/old"));
        block.picturePath = QStringLiteral("/data/new");

        // What a save with ample room writes.
        qint64 needed = 0;
        {
            FillingDisk::Armed ample(first, qint64(1) << 40);
            QVERIFY(SaveSettings(block, QString(), first));
            needed = FillingDisk::Written();
        }
        QVERIFY(needed > old.size());

        int failed = 0;
        int saved = 0;
        const qint64 step = qMax<qint64>(1, needed / 97);
        for (qint64 room = 0; room <= needed; room = room < needed ? qMin(room + step, needed) : needed + 1) {
            const QString at = folder();
            QVERIFY(!at.isEmpty());
            bool ok = false;
            {
                FillingDisk::Armed filling(at, room);
                ok = SaveSettings(block, QString(), at);
            }
            const QByteArray after = Read(at + QStringLiteral("/Config.ini"));
            ++(ok ? saved : failed);
            CheckOutcome(ok, at, old, after, QStringLiteral("room %1 of %2").arg(room).arg(needed));
            if (QTest::currentTestFailed())
                return;
        }
        // Every room short of what the save needs fails it; that room saves.
        QCOMPARE(saved, 1);
        QVERIFY(failed > 90);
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
        for (int pages = 0; pages <= 40; ++pages) {
            // A folder of its own for each save (QSettings keeps a failed
            // save's changes for the file), the disk filled but for the room.
            const QString at = disk.Path() + QStringLiteral("/s%1").arg(pages, 3, 10, QLatin1Char('0'));
            QVERIFY(QDir().mkpath(at));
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
            CheckOutcome(ok, at, old, after, QStringLiteral("%1 free pages").arg(pages));
            if (QTest::currentTestFailed())
                return;
            QVERIFY(QDir(at).removeRecursively());
        }
        QVERIFY(failed > 0);
        QVERIFY(saved > 0);
    }
};

QTEST_GUILESS_MAIN(tst_ConfigFullDisk)
#include "tst_configfulldisk.moc"
