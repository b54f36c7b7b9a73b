#include "codepage.h"

#include <QtTest>

class TestCodePage : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { platform::SetSystemCodePage("CP936"); }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("gbk chinese") << QByteArray("CP936") << QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87")
                                     << QByteArray("\xd6\xd0\xce\xc4");
        QTest::newRow("ascii") << QByteArray("CP936") << QStringLiteral("Front door 1") << QByteArray("Front door 1");
        QTest::newRow("latin-1 page") << QByteArray("CP1252") << QString::fromUtf8("caf\xc3\xa9") << QByteArray("caf\xe9");
    }
    void roundTrip()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        platform::SetSystemCodePage(codePage);
        QCOMPARE(platform::ToSystemCodePage(text), bytes);
        QCOMPARE(platform::FromSystemCodePage(bytes), text);
    }

    void unconvertibleAndUndecodable()
    {
        QCOMPARE(platform::ToSystemCodePage(QString::fromUtf8("a\xf0\x9f\x98\x80" "b")), QByteArray("a?b"));
        const QString back = platform::FromSystemCodePage(QByteArray("x\xff"));
        QVERIFY(back.startsWith(QLatin1Char('x')));
        QVERIFY(back.contains(QChar(0xFFFD)));
    }

    void singleUnits()
    {
        char out[2];
        QCOMPARE(platform::UnitToSystemCodePage(0x4E2D, out), 2);
        QCOMPARE(QByteArray(out, 2), QByteArray("\xd6\xd0"));
        QCOMPARE(platform::UnitToSystemCodePage('A', out), 1);
        ushort unit = 0;
        QCOMPARE(platform::SystemCodePageToUnit("\xd6\xd0", 2, &unit), 1);
        QCOMPARE(unit, ushort(0x4E2D));
        QCOMPARE(platform::SystemCodePageToUnit("\xff\xff", 2, &unit), 0);
    }
};

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
