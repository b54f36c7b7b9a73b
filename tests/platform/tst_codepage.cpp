#include "codepage.h"
#include "storedtext.h"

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

    // How the few odd bytes of a stored file read; the stores' own tables
    // take whole files through loading and saving.
    void storedTextReading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("declared");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("from");
        const QByteArray lobby = QStringLiteral("一楼大厅东侧").toUtf8();
        const QByteArray gate = QByteArray::fromHex("c7b0c3c5"); // 前门 in GBK
        const QByteArray mark = "\xEF\xBB\xBF";
        QTest::newRow("a stray byte inside a UTF-8 name") << QStringLiteral("前门").toUtf8() + "\xFF" + QStringLiteral("摄像机").toUtf8() << QByteArray() << QStringLiteral("前门\uFFFD摄像机") << QByteArray();
        QTest::newRow("UTF-8 names, a GBK value and a lone byte") << lobby + " " + gate + " \xB4" << QByteArray()
                                                                 << QStringLiteral("一楼大厅东侧 前门 \uFFFD") << QByteArray("CP936");
        QTest::newRow("UTF-8 names and bytes that read as nothing") << lobby + " x\xFF \xE5\x89" << QByteArray()
                                                                   << QStringLiteral("一楼大厅东侧 x\uFFFD \uFFFD") << QByteArray();
        QTest::newRow("a short name cut inside its last character")
            << lobby + " " + QStringLiteral("前门").toUtf8().chopped(1) << QByteArray()
            << QStringLiteral("一楼大厅东侧 前\uFFFD") << QByteArray();
        QTest::newRow("more GBK than UTF-8") << QStringLiteral("一楼").toUtf8() + " " + gate << QByteArray()
                                             << QStringLiteral("涓\uFFFD妤\uFFFD 前门") << QByteArray("CP936");
        QTest::newRow("mark, GBK declared, UTF-8 with a stray byte") << mark + lobby + "\xFF" << QByteArray("GBK")
                                                                      << QStringLiteral("\uFEFF一楼大厅东侧\uFFFD") << QByteArray();
        QTest::newRow("mark, GBK declared, GBK text") << mark + gate << QByteArray("GBK") << QStringLiteral("前门")
                                                      << QByteArray("GBK");
        QTest::newRow("8-bit text declaring UTF-32") << lobby << QByteArray("UTF-32") << QString::fromUtf8(lobby)
                                                     << QByteArray();
        QTest::newRow("UTF-16 declared, with its mark") << QByteArray("\xFF\xFE<\0a\0/\0>\0", 10) << QByteArray("UTF-16")
                                                        << QStringLiteral("<a/>") << QByteArray("UTF-16");
    }
    void storedTextReading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, declared);
        QFETCH(QString, text);
        QFETCH(QByteArray, from);
        const platform::StoredText read = platform::ReadStoredText(bytes, declared);
        QCOMPARE(read.text, text.toUtf8());
        QCOMPARE(read.from, from);
    }
};

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
