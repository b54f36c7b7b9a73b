#include "inifile.h"

#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

class TestIniFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QByteArray &content)
    {
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("f%1.ini").arg(++n));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }

private slots:
    void lines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("section and key") << QByteArray("[Basic]\nTitle=Main\n") << "Basic/Title" << "Main";
        QTest::newRow("second equals drops the rest") << QByteArray("[S]\na=b=c\n") << "S/a" << "b";
        QTest::newRow("empty value") << QByteArray("[S]\nkey=\n") << "S/key" << "";
        QTest::newRow("blanks kept around key and value") << QByteArray("[S]\nTitle = X\n") << "S/Title " << " X";
        QTest::newRow("section blanks kept") << QByteArray(" [ My Sec ] \nk=v\n") << "  My Sec  /k" << "v";
        QTest::newRow("brackets anywhere make a section") << QByteArray("[A]\nx[1]=2\nk=v\n") << "x1=2/k" << "v";
        QTest::newRow("key before any section") << QByteArray("k=v\n[A]\n") << "/k" << "v";
        QTest::newRow("duplicate keeps last") << QByteArray("[A]\nk=1\nk=2\n") << "A/k" << "2";
        QTest::newRow("CRLF line ends") << QByteArray("[A]\r\nk=v\r\n") << "A/k" << "v";
        QTest::newRow("utf8 with byte-order mark") << QByteArray("\xef\xbb\xbf[A]\nk=\xe4\xb8\xad\n") << "A/k"
                                                  << QString::fromUtf8("\xe4\xb8\xad");
    }
    void lines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, value);
        CIniFile ini(write(content));
        QCOMPARE(ini.GetValue(key), value);
    }

    void plainWordsAndX1KeyIgnored()
    {
        CIniFile ini(write("[A]\njust words\nx[1]=2\n"));
        QVERIFY(ini.GetValue(QStringLiteral("A/just words")).isEmpty());
        QVERIFY(ini.GetValue(QStringLiteral("A/x[1]")).isEmpty());
    }

    void missingFileAndEmptyPath()
    {
        CIniFile missing(m_dir.filePath(QStringLiteral("none.ini")));
        QVERIFY(missing.GetValue(QStringLiteral("Basic/Title")).isEmpty());
        CIniFile empty{QString()};
        QVERIFY(empty.GetValue(QStringLiteral("a/b")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
