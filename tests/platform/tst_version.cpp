// Product versions: the program's own from the build, other files' from the
// table in their folder, bare names through the search folders.
#include "fileversion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A QVERIFY that fails in here returns only from this helper: the test is marked failed, but its
// caller runs on without a table.
void WriteTable(const QString &folder, const QByteArray &text)
{
    QFile f(QDir(folder).filePath(FileVersionTableName()));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// All four parts are compared as one string, so a failed QCOMPARE prints both versions whole.
QString Text(const FileProductVersion &v)
{
    return QStringLiteral("%1.%2.%3.%4").arg(v.Part(0)).arg(v.Part(1)).arg(v.Part(2)).arg(v.Part(3));
}

} // namespace

class TestVersion : public QObject
{
    Q_OBJECT

private slots:
    void fileNameOfPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << "/opt/orv3/bin/ORV3" << "ORV3";
        QTest::newRow("backslash") << "C:\\Program Files\\ORV3\\ORV3.exe" << "ORV3.exe";
        // The kinds of separator are mixed to show that the last one counts whichever it is: a
        // search for one kind alone would leave more than "ORV3" in front or behind.
        QTest::newRow("mixed, last wins") << "C:\\a/b\\c/ORV3" << "ORV3";
        QTest::newRow("bare") << "Configure.dll" << "Configure.dll";
        QTest::newRow("trailing separator") << "dir/" << "";
    }
    void fileNameOfPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(FileNameOfPath(path), name);
    }

    // No table is written here, and the looked-up path is the running test's own executable. The
    // answer has to agree with the build's version string and, word for word, with
    // ProgramProductVersion.
    void programVersionFromTheBuild()
    {
        FileProductVersion v;
        QVERIFY(GetFileProductVersion(QCoreApplication::applicationFilePath(), &v));
        QCOMPARE(Text(v), QStringLiteral(ORV3_PRODUCT_VERSION));
        QCOMPARE(v.versionMS, ProgramProductVersion().versionMS);
        QCOMPARE(v.versionLS, ProgramProductVersion().versionLS);
    }

    void tableEntries_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("version"); // empty: none
        // Each part has 16 bits, so 65535 is the largest that fits. 65536 has to make the whole
        // entry fail rather than wrap to 0 and read as 1.2.3.0.
        const QByteArray table = "# companion files\nArchiver3.exe=3.0.0.6\n Configure.dll = 65535.1.2.0 \n"
                                 "Bad.dll=1.2.3\nBig.dll=1.2.3.65536\nWord.dll=a.b.c.d\n";
        QTest::newRow("entry") << table << "Archiver3.exe" << "3.0.0.6";
        QTest::newRow("spaces and the largest part") << table << "Configure.dll" << "65535.1.2.0";
        QTest::newRow("no entry") << table << "Other.dll" << "";
        QTest::newRow("names are exact") << table << "archiver3.exe" << "";
        QTest::newRow("three numbers") << table << "Bad.dll" << "";
        QTest::newRow("part too large") << table << "Big.dll" << "";
        QTest::newRow("not numbers") << table << "Word.dll" << "";
        QTest::newRow("empty table") << QByteArray() << "Archiver3.exe" << "";
        // The second line has a well-formed version but no name before the sign, and must not be
        // taken for the file asked about.
        QTest::newRow("garbage") << QByteArray("\x01\x02=\xff\n=1.2.3.4\n") << "Archiver3.exe" << "";
    }
    void tableEntries()
    {
        QFETCH(QByteArray, table);
        QFETCH(QString, file);
        QFETCH(QString, version);
        QTemporaryDir dir;
        WriteTable(dir.path(), table);
        // Declared outside the loop because the check of the words after it reads what the last
        // successful lookup left here.
        FileProductVersion v;
        // Through a path, both separators, and as a bare name in a search folder.
        for (const QString &path : {dir.path() + QLatin1Char('/') + file,
                                    QString(dir.path() + QLatin1Char('/') + file).replace(QLatin1Char('/'), QLatin1Char('\\')),
                                    file}) {
            // Only the table exists in the folder, never the named file, so a lookup has to
            // succeed without opening the file itself.
            const bool found = GetFileProductVersion(path, &v, {dir.path()});
            QCOMPARE(found, !version.isEmpty());
            if (found)
                QCOMPARE(Text(v), version);
        }
        // The record's words as the version resource holds them.
        if (file == QLatin1String("Configure.dll")) {
            // For 65535.1.2.0 the high word pair is 0xFFFF0001 and the low one 0x00020000. The
            // unsigned literals matter, since 65535 shifted by 16 does not fit a signed int.
            QCOMPARE(v.versionMS, (65535u << 16) | 1u);
            QCOMPARE(v.versionLS, 2u << 16);
        }
    }

    // Folders are tried in the order given. A.dll stands in both tables and the first wins; B.dll
    // is missing from the first table, which must not end the search.
    void bareNameSearchOrder()
    {
        QTemporaryDir first, second, current;
        WriteTable(first.path(), "A.dll=1.0.0.1\n");
        WriteTable(second.path(), "A.dll=2.0.0.2\nB.dll=2.0.0.3\n");
        WriteTable(current.path(), "C.dll=4.0.0.4\n");
        FileProductVersion v;
        QVERIFY(GetFileProductVersion(QStringLiteral("A.dll"), &v, {first.path(), second.path()}));
        QCOMPARE(Text(v), QStringLiteral("1.0.0.1"));
        QVERIFY(GetFileProductVersion(QStringLiteral("B.dll"), &v, {first.path(), second.path()}));
        QCOMPARE(Text(v), QStringLiteral("2.0.0.3"));
        QVERIFY(!GetFileProductVersion(QStringLiteral("C.dll"), &v, {first.path()}));
        // Without folders: the program's folder, then the current one.
        const QString before = QDir::currentPath();
        QDir::setCurrent(current.path());
        // The result is kept and checked only after the old directory is restored: a failing
        // QVERIFY returns at once and would leave later tests in a temporary folder that is being
        // deleted.
        const bool found = GetFileProductVersion(QStringLiteral("C.dll"), &v);
        QDir::setCurrent(before);
        QVERIFY(found);
        QCOMPARE(Text(v), QStringLiteral("4.0.0.4"));
        // Nothing for nothing.
        QVERIFY(!GetFileProductVersion(QString(), &v));
        // The name after the separator is empty, so there is nothing to look up even though the
        // folder has a table.
        QVERIFY(!GetFileProductVersion(QStringLiteral("x/"), &v, {first.path()}));
    }
};

QTEST_MAIN(TestVersion)
#include "tst_version.moc"
