/*
 * Checks the desktop entry that starts the program at login: where it lies, how it is written and
 * removed, and how the program path is quoted in its Exec line. Each test gets its own temporary
 * configuration home through XDG_CONFIG_HOME, so the user's real autostart folder is left alone.
 */
#include "autostart.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstAutostart : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void entryFollowsConfigHome();
    void writeAndRemove();
    void quoting_data();
    void quoting();

private:
    QScopedPointer<QTemporaryDir> m_dir;
};

void TstAutostart::init()
{
    // Replacing the old object also deletes its folder, so no entry is left over from the test
    // before.
    m_dir.reset(new QTemporaryDir);
    qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
}

void TstAutostart::entryFollowsConfigHome()
{
    QCOMPARE(platform::AutostartEntryPath(), m_dir->path() + "/autostart/ORVClient.desktop");
    // A relative value is not a configuration home: the home folder's is used.
    qputenv("XDG_CONFIG_HOME", "relative/dir");
    QVERIFY(platform::AutostartEntryPath().endsWith("/.config/autostart/ORVClient.desktop"));
    QVERIFY(!platform::AutostartEntryPath().contains("relative"));
}

void TstAutostart::writeAndRemove()
{
    QVERIFY(!platform::AutostartExists());
    QVERIFY(platform::RemoveAutostart()); // nothing to remove is fine
    QVERIFY(platform::SetAutostart("/opt/orv 3/bin/ORV3"));
    QFile file(platform::AutostartEntryPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nExec=\"/opt/orv 3/bin/ORV3\"\n"));
    QVERIFY(text.contains("\nType=Application\n"));
    // The same QFile is opened again below, and opening fails on a file that is still open.
    file.close();
    QVERIFY(platform::SetAutostart("/opt/other")); // rewritten, not appended
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()).count("Exec="), 1);
    file.close();
    QVERIFY(platform::RemoveAutostart());
    QVERIFY(!platform::AutostartExists());
}

void TstAutostart::quoting_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/a/b" << "\"/a/b\"";
    QTest::newRow("blank") << "/a b/c" << "\"/a b/c\"";
    // Two layers of escaping apply: the quote gets a backslash for the Exec argument, and that
    // backslash is doubled for the entry file. A backslash in the path therefore becomes four.
    QTest::newRow("quote") << "/a\"b" << "\"/a\\\\\"b\"";
    QTest::newRow("dollar") << "/a$HOME" << "\"/a\\\\$HOME\"";
    QTest::newRow("backtick") << "/a`x`" << "\"/a\\\\`x\\\\`\"";
    QTest::newRow("backslash") << "/a\\b" << "\"/a\\\\\\\\b\"";
    QTest::newRow("percent field code") << "/a%f" << "\"/a%%f\"";
    // The line break becomes a blank; kept, it would start a second Exec line in the entry.
    QTest::newRow("line break") << "/a\nExec=x" << "\"/a Exec=x\"";
}

void TstAutostart::quoting()
{
    QFETCH(QString, path);
    QFETCH(QString, exec);
    QCOMPARE(platform::QuoteExecArgument(path), exec);
}

QTEST_GUILESS_MAIN(TstAutostart)
#include "tst_autostart.moc"
