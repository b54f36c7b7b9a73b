#include "inifilecheck.h"
#include "inifiletext.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// A Config.ini is damaged only where QSettings itself reports the file as
// unreadable, or where it holds a NUL byte. Every case is also put to
// QSettings, each in a file of a name it has never seen, so that its answer
// comes from parsing the bytes and not from its cache.
class TestIniFileCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    QString write(const QByteArray &content)
    {
        const QString path = m_dir.filePath(QStringLiteral("f%1.ini").arg(++m_files));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
        return path;
    }
    bool qsettingsReads(const QByteArray &content)
    {
        const QSettings settings(write(content), QSettings::IniFormat);
        return settings.status() != QSettings::FormatError;
    }

private slots:
    void texts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("reads");
        QTest::newRow("plain") << QByteArray("[Login]\nUser=admin\n") << true;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Login]\nUser=admin\n") << true;
        QTest::newRow("comments ; and #") << QByteArray("; made by hand\n[Login]\n# the user\nUser=admin ; last\n") << true;
        QTest::newRow("stray line") << QByteArray("[Login]\nUser=admin\nAutoLo\n") << true;
        QTest::newRow("continuation") << QByteArray("[Login]\nUser=ad\\\nmin\n") << true;
        QTest::newRow("quoted value on its line") << QByteArray("[Basic]\nTitle=\"5, 7\" \"x\"\n[Login]\nUser=admin\n") << true;
        QTest::newRow("quotes in comments") << QByteArray("; say \"hi\n[Login]\nUser=admin ; \"x\n") << true;
        QTest::newRow("CR line ends") << QByteArray("[Login]\rUser=admin\r[Basic]\rTitle=x\r") << true;
        QTest::newRow("CRLF line ends") << QByteArray("[Login]\r\nUser=admin\r\n") << true;
        QTest::newRow("']' carried over by a backslash") << QByteArray("[Login\\\n]\nUser=admin\n") << true;
        QTest::newRow("'[' in a comment") << QByteArray("; [Login\n[Login]\n") << true;
        // Text beyond ASCII in any encoding is no damage: it is read, in the
        // file's one encoding, and converted when the program writes.
        QTest::newRow("Chinese and German values")
            << QByteArray("[Basic]\nTitle=\xe7\x9b\x91\xe6\x8e\xa7 ORV3 \xc3\x9c" "berwachung\n") << true;
        QTest::newRow("byte-order mark, CR line ends, Chinese values")
            << QByteArray("\xEF\xBB\xBF[Basic]\rTitle=\xe7\x9b\x91\xe6\x8e\xa7\r[Login]\rUser=admin\r") << true;
        QTest::newRow("system code page values") << QByteArray("[Basic]\r\nTitle=\xbc\xe0\xbf\xd8\r\n") << true;
        QTest::newRow("section cut short") << QByteArray("[Basic]\nTitle=x\n[Sto") << false;
        QTest::newRow("section without ']'") << QByteArray("[Login\nUser=admin\n") << false;
        QTest::newRow("']' only behind a CR") << QByteArray("[Login\rjunk]=x\rUser=admin\n") << false;
        QTest::newRow("']' only behind a comment") << QByteArray("[Login;]\nUser=admin\n") << false;
        QTest::newRow("byte-order mark, section cut") << QByteArray("\xEF\xBB\xBF[Login\n") << false;
        QTest::newRow("NUL byte") << QByteArray("[Login]\nUser=ad\0min\n", 20) << false;
        // A quote left open at its line's end is a character of its line,
        // which stops there (QSettings alone would read every line after
        // it as part of the line): the file reads.
        const QByteArray afterTitle = "Language=English\n[Login]\nUser=admin\nPW=CBEEECD000105EA6\n";
        QTest::newRow("a quote in a value") << "[Basic]\nTitle=Lobby 5\" monitor\n" + afterTitle << true;
        QTest::newRow("byte-order mark, a quote in a value")
            << "\xEF\xBB\xBF[Basic]\r\nTitle=Lobby 5\" monitor\r\n" + afterTitle << true;
        QTest::newRow("a garbage line holding a quote") << "[Basic]\nTitle=x\nscreen 5\" \"wide\" monitor\n" + afterTitle << true;
        QTest::newRow("quoted value over two lines") << QByteArray("[Login]\nUser=\"ad\nmin\"\n") << true;
        QTest::newRow("a quote open at the end of the text") << QByteArray("[Basic]\nTitle=Lobby 5\" monitor") << true;
        QTest::newRow("code page, a quote in a value")
            << QByteArray("[Site]\nName=\xc7\xb0\xc3\xc5 5\" monitor\nGate=\xc7\xb0\xc3\xc5\n") << true;
        QTest::newRow("a quote, a comment and text after a closing quote")
            << "[Basic]\nTitle=Lobby 5\" ; note\nName=\"Lobby 5\" monitor\nList=a;b;c\n" + afterTitle << true;
        // A section line stops at its open quote too: the ']' after it on
        // the next line is no part of it.
        QTest::newRow("']' carried over by a quote") << QByteArray("[Lo\"gin\n]\nUser=admin\n") << false;
        // UTF-16 and UTF-32 with their byte-order mark: judged by the text
        // they hold, as the program reads them.
        QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE[\0L\0]\0\n\0", 10) << true;
        QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF\0[\0L\0]\0\n\0U\0=\0a", 16) << true;
        QTest::newRow("UTF-32 LE") << QByteArray("\xFF\xFE\0\0[\0\0\0]\0\0\0", 12) << true;
        QTest::newRow("UTF-16 LE, section cut") << QByteArray("\xFF\xFE[\0L\0\n\0", 8) << false;
        QTest::newRow("UTF-16 LE holding a NUL") << QByteArray("\xFF\xFE[\0L\0]\0\n\0U\0=\0\0\0", 16) << false;
        QTest::newRow("UTF-16 without its mark") << QByteArray("[\0L\0]\0\n\0", 8) << false;
        // In the code page a character's second byte may be a backslash,
        // which in the bytes would join the next line and hide its cut
        // section: judged by the text, as it is read.
        QTest::newRow("code page, a character ending in 0x5C before a cut section")
            << QByteArray("[Site]\nName=\x81\x5c\n[Login\nUser=admin\n") << false;
    }
    void texts()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, reads);
        QCOMPARE(IniTextReads(text), reads);
        QCOMPARE(IniFileReads(write(text)), reads);
        // QSettings reads the text (served decoded by CIniSettings where it
        // is not the bytes).
        const IniText read = ReadIniText(text);
        const QByteArray asRead = read.decoded ? read.text.toUtf8() : text;
        if (asRead.contains('\0'))
            return;
        // QSettings is given the text line by line, as every reader of the
        // file is (CIniSettings): it reads what the check passes.
        QCOMPARE(qsettingsReads(IniTextLineByLine(asRead)), reads);
    }

    // Where a save would change what a line says (QSettings writes neither
    // a comment nor a hand-written quote back), the file is told as edited
    // by hand, so that its original is kept by copy; a file as QSettings
    // writes it, and the forms it only lays out otherwise, are not.
    void handEditedLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("handEdited");
        QTest::newRow("as QSettings writes it") << QByteArray("[Basic]\nTitle=\"a;b;c\"\nName=\"Lobby 5\\\" ; note\"\n") << false;
        QTest::newRow("blanks around key and value") << QByteArray("[Basic]\nTitle = Lobby \n") << false;
        QTest::newRow("CRLF line ends, a key outside any section")
            << QByteArray("Mode=2\r\n[Basic]\r\nTitle=x\r\n\r\n[Alarm]\r\nList=a, b\r\n") << false;
        QTest::newRow("characters beyond ASCII") << QStringLiteral("[Basic]\nTitle=监控 Überwachung 🚪\n").toUtf8() << false;
        // Lines QSettings reads and never writes back.
        QTest::newRow("a comment line") << QByteArray("; by hand\n[Basic]\nTitle=x\n") << true;
        QTest::newRow("a '#' comment line") << QByteArray("[Basic]\n# the site\nTitle=x\n") << true;
        QTest::newRow("a comment after a section line") << QByteArray("[Basic] ; the title\nTitle=x\n") << true;
        QTest::newRow("a line without '='") << QByteArray("[Basic]\nTitle=x\nmonitor off at night\n") << true;
        QTest::newRow("the first of two equal keys") << QByteArray("[Basic]\nTitle=x\nTitle=y\n") << true;
        QTest::newRow("a section given twice") << QByteArray("[Basic]\nTitle=x\n[Alarm]\nSound=1\n[Basic]\nMode=2\n")
                                               << true;
        QTest::newRow("a quote and text after it") << QByteArray("[Basic]\nTitle=\"Lobby\"5\n") << true;
        QTest::newRow("';' in a value") << QByteArray("[Basic]\nTitle=a;b;c\n") << true;
        QTest::newRow("a comment after a value") << QByteArray("[Login]\nUser=admin ; the administrator\n") << true;
        QTest::newRow("a quote left open") << QByteArray("[Basic]\nTitle=Lobby 5\" monitor\n") << true;
        QTest::newRow("a quote left open, then a comment") << QByteArray("[Basic]\nTitle=Lobby 5\" ; note\n") << true;
        QTest::newRow("blanks after a closing quote") << QByteArray("[Basic]\nTitle=\"Lobby 5\" monitor\n") << true;
        QTest::newRow("UTF-16, ';' in a value") << QByteArray("\xFF\xFE[\0B\0]\0\n\0T\0=\0a\0;\0b\0\n\0", 22) << true;
    }
    void handEditedLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, handEdited);
        QCOMPARE(IniTextHandEdited(text), handEdited);
    }

    // A file as QSettings writes it, whatever its values hold, is never
    // taken for one edited by hand: its next save keeps no copy.
    void writtenByTheProgram()
    {
        const QString path = m_dir.filePath(QStringLiteral("written.ini"));
        {
            QSettings settings(path, QSettings::IniFormat);
            UseIniText(settings);
            settings.setValue(QStringLiteral("Top"), 1);
            settings.setValue(QStringLiteral("Basic/Title"), QStringLiteral(" Lobby 5\" ; monitor, \\ 监控 🚪 "));
            settings.setValue(QStringLiteral("Basic/My key"), QStringLiteral("a=b"));
            settings.setValue(QStringLiteral("Basic/List"), QStringList{QStringLiteral("a"), QStringLiteral("b c")});
            settings.setValue(QStringLiteral("Alarm/Empty"), QString());
            settings.setValue(QStringLiteral("Alarm/Lines"), QStringLiteral("one\ntwo\tthree"));
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY2(!IniTextHandEdited(written), written.constData());
    }

    // Random texts of the bytes QSettings gives a meaning to: wherever the
    // check and QSettings differ on where a line ends, some text shows it.
    // Without quotes they agree; with them, the check passes only what
    // QSettings, given the text line by line, reads without error and
    // line by line (no value holding a line end).
    void agreesWithQSettings()
    {
        static const char alphabet[] = {'[', ']', '\n', '\r', '"', ';', '=', '\\', ' ', '\t', 'a', '#'};
        QRandomGenerator random(72);
        for (int n = 0; n < 3000; ++n) {
            QByteArray text = n % 5 == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
            const int length = int(random.bounded(24));
            for (int i = 0; i < length; ++i)
                text += alphabet[random.bounded(int(sizeof alphabet))];
            const bool reads = IniTextReads(text);
            if (!text.contains('"')) {
                QVERIFY2(reads == qsettingsReads(text), text.toPercentEncoding().constData());
                continue;
            }
            if (!reads)
                continue;
            const QSettings settings(write(IniTextLineByLine(text)), QSettings::IniFormat);
            QVERIFY2(settings.status() != QSettings::FormatError, text.toPercentEncoding().constData());
            for (const QString &key : settings.allKeys()) {
                const QString value = settings.value(key).toStringList().join(QLatin1Char(','));
                QVERIFY2(!value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')),
                         text.toPercentEncoding().constData());
            }
        }
    }

    void files()
    {
        QVERIFY(IniFileReads(m_dir.filePath("missing.ini")));
        QVERIFY(IniFileReads(write(QByteArray())));
        QVERIFY(!IniFileReads(m_dir.path()));
        const QString locked = write("[Login]\nUser=admin\n");
        QFile::setPermissions(locked, QFileDevice::Permissions());
        if (::geteuid() != 0)
            QVERIFY(!IniFileReads(locked));
    }
};

QTEST_GUILESS_MAIN(TestIniFileCheck)
#include "tst_inifilecheck.moc"
