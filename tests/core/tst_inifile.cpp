/*
 * Writes small INI files byte by byte and checks which value CIniFile, and in many tests
 * CIniSettings too, returns for a "section/key" name. Data rows pair the file's content with a key
 * and the expected text, covering line ends, escapes, quotes, comments and encodings. CIniFile is
 * tried under two sets of rules: the default ones, which must agree with QSettings, and LineRules,
 * which take a line's text literally. The later tests put both readers on the same file and demand
 * equal values, some also that the file's bytes stay unchanged.
 */
#include "inifile.h"
#include "inifiletext.h"
#include "inisettings.h"
#include "../widetext.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

class TestIniFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The counter gives each call a path of its own, so no case can meet the content of an earlier
    // one. The QFile is closed on return, which flushes the bytes before a reader opens the path.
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
        QTest::newRow("empty value") << QByteArray("[S]\nkey=\n") << "S/key" << "";
        // A key above the first section belongs to a section with an empty name, so its full name
        // starts with the slash.
        QTest::newRow("key before any section") << QByteArray("k=v\n[A]\n") << "/k" << "v";
        QTest::newRow("duplicate keeps last") << QByteArray("[A]\nk=1\nk=2\n") << "A/k" << "2";
        QTest::newRow("CRLF line ends") << QByteArray("[A]\r\nk=v\r\n") << "A/k" << "v";
        QTest::newRow("utf8 with byte-order mark") << QByteArray("\xef\xbb\xbf[A]\nk=\xe4\xb8\xad\n") << "A/k"
                                                  << QString::fromUtf8("\xe4\xb8\xad");
        // The same lines and text as QSettings takes.
        const QString title = QString::fromUtf8("\xe7\x9b\x91\xe6\x8e\xa7 ORV3 \xc3\x9c" "berwachung");
        const QByteArray titleBytes = title.toUtf8();
        QTest::newRow("utf8 without byte-order mark") << QByteArray("[Basic]\nTitle=" + titleBytes + "\n") << "Basic/Title"
                                                      << title;
        QTest::newRow("CR line ends") << QByteArray("[Basic]\rLanguage=Deutsch\rTitle=" + titleBytes + "\r") << "Basic/Title"
                                      << title;
        // No line end follows the last value, so the end of the text has to close the line as
        // well.
        QTest::newRow("CR line ends, last key") << QByteArray("[Basic]\rTitle=x\rLanguage=Deutsch") << "Basic/Language"
                                                << "Deutsch";
        QTest::newRow("byte-order mark and CR line ends")
            << QByteArray("\xef\xbb\xbf[Basic]\rTitle=" + titleBytes + "\r[Login]\rUser=admin\r") << "Basic/Title" << title;
        QTest::newRow("LF CR line ends") << QByteArray("[A]\n\rk=v\n\r") << "A/k" << "v";
        // A backslash at the end of a line joins the next line to it without a separator: "ab" and
        // "cd" give "abcd", and n=1 stays a line of its own.
        QTest::newRow("continuation") << QByteArray("[A]\nk=ab\\\ncd\nn=1\n") << "A/k" << "abcd";
        QTest::newRow("continuation over CR LF") << QByteArray("[A]\r\nk=ab\\\r\ncd\r\n") << "A/k" << "abcd";
        // The file holds two backslashes before the line end. They form one escaped backslash, so
        // nothing is left to join the lines and n=1 is not drawn into the value.
        QTest::newRow("escaped backslash ends no line") << QByteArray("[A]\nk=ab\\\\\nn=1\n") << "A/k" << "ab\\";
        // After \xdc the letters b and e are escaped too, because as hex digits they would be read
        // as part of that escape; r is no hex digit and can stand plain. C++ has the same rule,
        // which is why the expected literal is split before "berwachung".
        QTest::newRow("escapes of an older writer") << QByteArray("[A]\nk=\\x76d1\\x63a7 \\xdc\\x62\\x65rwachung\n") << "A/k"
                                                    << QString::fromUtf8("\xe7\x9b\x91\xe6\x8e\xa7 \xc3\x9c" "berwachung");
        QTest::newRow("quoted value holding '='") << QByteArray("[A]\nk=\"a=b; c\"\n") << "A/k" << "a=b; c";
        // User's bytes D2 BB C2 A5 would pass as UTF-8 on their own. Title's first byte BC can't
        // start a UTF-8 character, though, and that sends the whole file, User included, through
        // the code page.
        QTest::newRow("system code page, the whole file") << QByteArray("[Basic]\nTitle=\xbc\xe0\xbf\xd8 ORV3\nUser=\xd2\xbb\xc2\xa5\n")
                                                          << "Basic/User" << QString::fromUtf8("\xe4\xb8\x80\xe6\xa5\xbc");
        // The length is given because the text holds zero bytes, at which a plain literal would
        // end: 2 bytes of mark and 8 characters of 2 bytes make 18. The value U+4E2D is stored low
        // byte first, as 2D ('-') and 4E.
        QTest::newRow("UTF-16 with byte-order mark")
            << QByteArray("\xff\xfe[\0A\0]\0\n\0k\0=\0-\x4e\n\0", 18) << "A/k" << QString::fromUtf8("\xe4\xb8\xad");
        QTest::newRow("UTF-16 BE with byte-order mark")
            << QByteArray("\xfe\xff\0[\0A\0]\0\n\0k\0=\x4e-\0\n", 18) << "A/k" << QString::fromUtf8("\xe4\xb8\xad");
        // The mark FF FE 00 00 begins with the UTF-16 LE mark FF FE, so a reader must look for the
        // longer one first. The mark and seven characters of 4 bytes each make 32.
        QTest::newRow("UTF-32 LE with byte-order mark")
            << QByteArray("\xff\xfe\0\0[\0\0\0A\0\0\0]\0\0\0\n\0\0\0k\0\0\0=\0\0\0\x00\xf6\x01\0", 32) << "A/k"
            << QString::fromUtf8("\xf0\x9f\x98\x80");
        QTest::newRow("UTF-32 BE with byte-order mark")
            << QByteArray("\0\0\xfe\xff\0\0\0[\0\0\0A\0\0\0]\0\0\0\n\0\0\0k\0\0\0=\0\x02\0\0", 32) << "A/k"
            << QString::fromUtf8("\xf0\xa0\x80\x80");
        // A few bytes in the code page leave the UTF-8 text around them as it is.
        const QByteArray mostlyUtf8 = "[Basic]\nTitle=" + titleBytes + "\nLanguage=\xe4\xb8\xad\xe6\x96\x87\n"
                                      "[Site]\nGate=\xbc\xe0\xbf\xd8\nOwner=M\xc3\xbcller \xe5\xbc\xa0\n";
        QTest::newRow("UTF-8 with a value in the code page: UTF-8 value") << mostlyUtf8 << "Basic/Title" << title;
        // Unlike the code page row above, the rest of this file holds valid UTF-8 beyond ASCII.
        // The file therefore stays UTF-8, and only Gate's bytes BC E0 BF D8 are decoded through
        // the code page.
        QTest::newRow("UTF-8 with a value in the code page: that value")
            << mostlyUtf8 << "Site/Gate" << QString::fromUtf8("\xe7\x9b\x91\xe6\x8e\xa7");
        // E6 96 are the first two bytes of a three-byte character. They become one U+FFFD, and the
        // complete character before them is not read anew in the code page.
        QTest::newRow("character cut short in UTF-8") << QByteArray("[A]\nk=\xe4\xb8\xad\xe6\x96\nn=\xe4\xb8\xad\xe6\x96\x87\n") << "A/k"
                                                     << QString::fromUtf8("\xe4\xb8\xad\xef\xbf\xbd");
        QTest::newRow("characters beyond U+FFFF") << QByteArray("[A]\nk=\xf0\x9f\x98\x80 \xf0\xa0\xae\xb7\n") << "A/k"
                                                 << QString::fromUtf8("\xf0\x9f\x98\x80 \xf0\xa0\xae\xb7");
    }
    void lines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, value);
        CIniFile ini(write(content));
        QCOMPARE(ini.GetValue(key), value);
    }

    // A language file's lines are taken as they stand: no trimming, no
    // quotes, a second '=' is part of the value, brackets anywhere make a
    // section.
    void languageFileLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("a second equals is part of the value") << QByteArray("[S]\na=b=c\n") << "S/a" << "b=c";
        QTest::newRow("'=', ';' and quotes to the line's end")
            << QByteArray("[String]\nTip.x=a line without '=', a ';' or \"text\" = kept\r\n") << "String/Tip.x"
            << "a line without '=', a ';' or \"text\" = kept";
        // The key keeps the blank before '=', so it is found only as "Title " with that blank; the
        // value starts with the blank after '='.
        QTest::newRow("blanks kept around key and value") << QByteArray("[S]\nTitle = X\n") << "S/Title " << " X";
        // Only the two brackets are taken out of the line. The blank outside and the blank inside
        // each bracket remain, which leaves two on either side of the name.
        QTest::newRow("section blanks kept") << QByteArray(" [ My Sec ] \nk=v\n") << "  My Sec  /k" << "v";
        // The line has both brackets and an '=', and the brackets win: without them it reads
        // "x1=2", which becomes the section of the key below. Under the default rules the same
        // text leaves k in section A.
        QTest::newRow("brackets anywhere make a section") << QByteArray("[A]\nx[1]=2\nk=v\n") << "x1=2/k" << "v";
        QTest::newRow("quotes and ';' kept") << QByteArray("[String]\nk=\"a\" ; b\n") << "String/k" << "\"a\" ; b";
    }
    void languageFileLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(CIniFile(write(content), CIniFile::LineRules).GetValue(key), value);
    }

    // A Config.ini's lines as QSettings takes them, each line one line with
    // all its text: the program's reader and QSettings never differ on a
    // value, so that a save writes back the value the program read. A
    // comment after a value is no part of it (a save drops it, the
    // original kept by copy); the blanks after a closing quote are.
    void configLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("a second '=' is part of the value") << QByteArray("[S]\na=b=c\n") << "S/a" << "b=c";
        QTest::newRow("blanks around key and value") << QByteArray("[S]\nTitle = X \n") << "S/Title" << "X";
        QTest::newRow("brackets in a key") << QByteArray("[A]\nx[1]=2\nk=v\n") << "A/k" << "v";
        // The value ends at the first ';' outside quotes, so "a;b;c" gives "a". LineRules keep
        // such text whole.
        QTest::newRow("';' in a value") << QByteArray("[Basic]\nTitle=a;b;c\n") << "Basic/Title" << "a";
        // The one quote has no partner, so it stays as a character and doesn't shield the ';'
        // after it: the comment is still cut off, along with the blank before it.
        QTest::newRow("a quote left open, then a comment") << QByteArray("[Basic]\nTitle=Lobby 5\" ; note\nLanguage=English\n")
                                                           << "Basic/Title" << "Lobby 5\"";
        QTest::newRow("text after a closing quote") << QByteArray("[Basic]\nTitle=\"Lobby 5\" monitor\n") << "Basic/Title"
                                                    << "Lobby 5 monitor";
        // The pair of quotes is dropped and the text after it is joined on. The two blanks behind
        // the closing quote are kept, while those before the ';' are trimmed.
        QTest::newRow("text after a closing quote, then a comment")
            << QByteArray("[Basic]\nTitle=\"Lobby 5\"  monitor  ; note\n") << "Basic/Title" << "Lobby 5  monitor";
        QTest::newRow("quoted blanks kept") << QByteArray("[Basic]\nTitle=\" Lobby \"  east\n") << "Basic/Title" << " Lobby   east";
        QTest::newRow("a comment line") << QByteArray("[Basic]\n; Title=x\nTitle=y\n") << "Basic/Title" << "y";
        QTest::newRow("a list") << QByteArray("[Basic]\nTitle=a, b\n") << "Basic/Title" << "a, b";
    }
    void configLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QString path = write(content);
        QCOMPARE(CIniFile(path).GetValue(key), value);
        const CIniSettings settings(path);
        // QSettings splits an unquoted value at its commas, and a list of two has no toString()
        // text. A single value becomes a list of one, so joining with ", " serves every row: "a,
        // b" is split and put together again.
        QCOMPARE(settings.value(key).toStringList().join(", "), value);
    }

    // Whatever QSettings writes into a Config.ini, CIniFile reads as
    // QSettings reads it back, also after another editor changed the line
    // ends or put a byte-order mark before it.
    void readsWhatQSettingsWrites_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("Chinese and German") << QString::fromUtf8("\xe7\x9b\x91\xe6\x8e\xa7 ORV3 \xc3\x9c" "berwachung");
        // The letters b, e and f are hex digits. Where the character before them is written as an
        // escape, they must not be read as its continuation.
        QTest::newRow("hex digits after a character") << QString::fromUtf8("\xc3\x9c" "beef \xe4\xb8\xad" "abc");
        QTest::newRow("outer blanks") << " padded ";
        QTest::newRow("separators") << "a;b,c=d";
        QTest::newRow("quotes and backslashes") << "say \"C:\\dir\\\" now";
        QTest::newRow("tab, new line, bell") << "a\tb\nc\ad";
        // Written as \x1 and a plain 7, this would read back as the single character 0x17, so the
        // digit has to be kept apart from the escape.
        QTest::newRow("control character and digit") << QString("a") + QChar(0x01) + "7";
        // QSettings marks its own encoded types with a leading '@' and doubles it for ordinary
        // text, so the file holds "@@home" and a reader must drop one of them.
        QTest::newRow("starts with @") << "@home";
        QTest::newRow("empty") << "";
        // Characters beyond U+FFFF: an emoji, CJK Extension B, one before
        // hex digits and quotes, one alone.
        QTest::newRow("emoji") << QString::fromUtf8("Lager \xf0\x9f\x93\xb9 S\xc3\xbc" "d \xf0\x9f\x98\x80");
        QTest::newRow("CJK Extension B") << QString::fromUtf8("\xf0\xa0\xae\xb7\xe9\x87\x8e\xe5\xae\xb6 \xf0\xa0\x80\x80");
        QTest::newRow("before hex digits, quoted") << QString::fromUtf8("\xf0\x9f\x98\x80" "beef; \xf0\xa0\x80\x80" "0");
        QTest::newRow("alone") << QString::fromUtf8("\xf0\x9f\x98\x80");
    }
    void readsWhatQSettingsWrites()
    {
        QFETCH(QString, value);
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("q%1.ini").arg(++n));
        {
            // The inner scope ends the writing QSettings before the file is read back. sync()
            // comes before status(), since a failed write shows only after it.
            QSettings settings(path, QSettings::IniFormat);
            UseIniText(settings);
            settings.setValue("Basic/Title", value);
            settings.setValue("Basic/Language", QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87"));
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // A new line inside a value is stored as an escape, so the line feed bytes in the file are
        // line ends only, and replacing them leaves the values as they were.
        QByteArray cr = written;
        cr.replace('\n', '\r');
        QList<QByteArray> texts{written, "\xef\xbb\xbf" + written, cr, "\xef\xbb\xbf" + cr};
        // Another editor may save it in UTF-16 or UTF-32, with the mark.
        for (const char *wide : {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"})
            texts << QTextCodec::codecForName(wide)->fromUnicode(QChar(QChar::ByteOrderMark) + QString::fromUtf8(written));
        // Each variant goes to a new path, so neither reader can answer from what was read for the
        // one before. Language, checked as well, shows that the line of Title ended where it
        // should.
        for (const QByteArray &text : qAsConst(texts)) {
            const QString copy = write(text);
            const CIniSettings settings(copy);
            QCOMPARE(settings.value("Basic/Title").toString(), value);
            CIniFile ini(copy);
            QCOMPARE(ini.GetValue("Basic/Title"), value);
            QCOMPARE(ini.GetValue("Basic/Language"), QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87"));
        }
    }

    // A file whose text is not its bytes (another encoding, a value in the
    // code page, a character cut short) reads alike through QSettings
    // (CIniSettings) and CIniFile, from memory: a missing or unusable
    // temporary folder changes nothing.
    void bothReadersTakeTheSameText_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("tempFolder"); // TMPDIR; empty: as it is
        const QString title = QString::fromUtf8("\xe7\x9b\x91\xe6\x8e\xa7 ORV3 \xc3\x9c" "berwachung");
        const QString text = "[Basic]\r\nTitle=" + title + QString::fromUtf8("\r\nLanguage=\xe4\xb8\xad\xe6\x96\x87\r\n"
                                                                                  "[Site]\r\nGate=\xe7\x9b\x91\xe6\x8e\xa7\r\n"
                                                                                  "Owner=M\xc3\xbcller \xe5\xbc\xa0\r\n"
                                                                                  "Mark=\xf0\x9f\x98\x80\xf0\xa0\xae\xb7\r\n");
        QByteArray mostlyUtf8 = text.toUtf8();
        // The replacement works on the encoded bytes because a QString can't carry bytes that are
        // invalid as UTF-8.
        mostlyUtf8.replace("Gate=\xe7\x9b\x91\xe6\x8e\xa7", "Gate=\xbc\xe0\xbf\xd8");
        QTest::newRow("UTF-8 with a value in the code page") << mostlyUtf8 << QByteArray();
        for (const char *wide : {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"})
            QTest::newRow(wide) << WideText(text, wide) << QByteArray();
        const QByteArray le16 = WideText(text, "UTF-16LE");
        QTest::newRow("UTF-16LE, temporary folder missing") << le16 << QByteArray("/nonexistent/orv3-tmp");
        // /proc takes no new files even from root, so the row also holds where the tests run with
        // full rights.
        QTest::newRow("UTF-16LE, temporary folder not writable") << le16 << QByteArray("/proc");
        QTest::newRow("UTF-16LE, temporary folder a file") << le16 << QByteArray("/dev/null");
        QTest::newRow("UTF-8 with a value in the code page, temporary folder not writable")
            << mostlyUtf8 << QByteArray("/proc");
    }
    void bothReadersTakeTheSameText()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, tempFolder);
        const QString path = write(content);
        const QByteArray previous = qgetenv("TMPDIR");
        // A failing QCOMPARE returns from the function at once; the guard puts TMPDIR back in that
        // case too, so the rows after it don't inherit an unusable folder.
        auto restore = qScopeGuard([previous] { qputenv("TMPDIR", previous); });
        if (!tempFolder.isEmpty())
            qputenv("TMPDIR", tempFolder);
        const QMap<QString, QString> expected{
            {"Basic/Title", QString::fromUtf8("\xe7\x9b\x91\xe6\x8e\xa7 ORV3 \xc3\x9c" "berwachung")},
            {"Basic/Language", QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87")},
            {"Site/Gate", QString::fromUtf8("\xe7\x9b\x91\xe6\x8e\xa7")},
            {"Site/Owner", QString::fromUtf8("M\xc3\xbcller \xe5\xbc\xa0")},
            {"Site/Mark", QString::fromUtf8("\xf0\x9f\x98\x80\xf0\xa0\xae\xb7")},
        };
        const CIniSettings settings(path);
        const CIniFile ini(path);
        // The count shows that no stray key came out of the decoding, which the loop over the
        // expected keys would not notice.
        QCOMPARE(settings.allKeys().size(), expected.size());
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            QCOMPARE(settings.value(it.key()).toString(), it.value());
            QCOMPARE(ini.GetValue(it.key()), it.value());
        }
        // Reading wrote nothing.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }

    // A quote another editor left open at its line's end is a character of
    // its value: both readers take every line after it as a line of its
    // own, each key with its value. The file itself is not changed.
    void strayQuoteKeepsEveryLine_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QByteArray rest = "Language=English\n[Login]\nUser=admin\nPW=CBEEECD000105EA6\n[UIStyle]\n"
                                "OEMType=OEM_Tavor\n[Storyage]\nRecordType=1\n[DDNS]\nLoginName=acct\n[vveye]\n"
                                "LoginPwd=p2p-secret\n";
        // Were quoted text allowed to run over line ends, the quote after the 5 would draw
        // Language=English and the lines below it into Title. The rows therefore check the value
        // itself, the next line and the last key.
        const QByteArray title = "[Basic]\nTitle=Lobby 5\" monitor\n" + rest;
        QTest::newRow("a quote in a value: that value") << title << "Basic/Title" << "Lobby 5\" monitor";
        QTest::newRow("a quote in a value: the next line") << title << "Basic/Language" << "English";
        QTest::newRow("a quote in a value: the last key") << title << "vveye/LoginPwd" << "p2p-secret";
        QByteArray marked = "\xEF\xBB\xBF" + title;
        marked.replace("\n", "\r\n");
        QTest::newRow("byte-order mark, CR LF: that value") << marked << "Basic/Title" << "Lobby 5\" monitor";
        QTest::newRow("byte-order mark, CR LF: a later section") << marked << "Login/PW" << "CBEEECD000105EA6";
        // The second line has no '=' and three quotes, so one of them is left without a partner.
        // It must neither extend Title, which stays "Lobby", nor swallow Language.
        const QByteArray garbage = "[Basic]\nTitle=Lobby\nscreen 5\" \"wide\" monitor\n" + rest;
        QTest::newRow("a garbage line holding a quote: the line before") << garbage << "Basic/Title" << "Lobby";
        QTest::newRow("a garbage line holding a quote: the line after") << garbage << "Basic/Language" << "English";
        QTest::newRow("a garbage line holding a quote: a later section") << garbage << "UIStyle/OEMType" << "OEM_Tavor";
        // Of the three quotes the first two pair up and are dropped; they also keep the comma from
        // splitting the value into a list. The third has no partner and stays, giving 5, 7-inch
        // and 9" screens.
        const QByteArray paired = "[Basic]\nTitle=\"5, 7\"-inch and 9\" screens\n" + rest;
        QTest::newRow("a pair and an open quote") << paired << "Basic/Title" << "5, 7-inch and 9\" screens";
        QTest::newRow("a pair and an open quote: the next line") << paired << "Basic/Language" << "English";
        QTest::newRow("a quote in a key") << "[Basic]\nTi\"tle=Lobby\n" + rest << "Basic/Ti\"tle" << "Lobby";
        QTest::newRow("a quote open at the end of the text") << QByteArray("[Basic]\nTitle=Lobby 5\" monitor") << "Basic/Title"
                                                             << "Lobby 5\" monitor";
        // Decoded first, then read line by line.
        QTest::newRow("UTF-16 LE, a quote in a value") << WideText(QString::fromLatin1(title), "UTF-16LE") << "DDNS/LoginName"
                                                       << "acct";
        // C7 B0 could be UTF-8, but C3 followed by C5 can't be, and all the other text is ASCII,
        // so the title is decoded through the code page.
        QTest::newRow("code page, a quote in a value")
            << "[Basic]\nTitle=\xc7\xb0\xc3\xc5 5\" monitor\n" + rest << "Basic/Title" << QStringLiteral("前门 5\" monitor");
    }
    void strayQuoteKeepsEveryLine()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QString path = write(content);
        const CIniSettings settings(path);
        QCOMPARE(settings.value(key).toString(), value);
        QCOMPARE(CIniFile(path).GetValue(key), value);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }

    // Random values of the characters whose meaning the two readers share
    // (line ends, backslashes, escapes, quotes, text in and beyond ASCII): wherever
    // CIniFile and QSettings differ on a line or a character, some text
    // shows it.
    void agreesWithQSettingsOnLinesAndText()
    {
        // Neighbouring pieces form the hard cases: a backslash, "x" and "4" make an escape, a
        // backslash before a line end a continuation. There is no comma among them, so QSettings
        // returns no list and toString() can be compared.
        static const char *const pieces[] = {"a", "b", "4", "x", "\\", "\n", "\r", "\r\n", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "@", "q", "7", "\""};
        // The fixed seed draws the same 2000 texts in every run, so a failure can be repeated.
        QRandomGenerator random(77);
        for (int n = 0; n < 2000; ++n) {
            QByteArray value;
            const int length = int(random.bounded(10));
            for (int i = 0; i < length; ++i)
                value += pieces[random.bounded(int(sizeof pieces / sizeof *pieces))];
            // Every third text, starting with the first, carries a byte-order mark. A length of 0
            // leaves "k=" with an empty value.
            const QByteArray text = (n % 3 == 0 ? "\xef\xbb\xbf" : "") + QByteArray("[S]\nk=") + value + "\n";
            const QString path = write(text);
            const CIniSettings settings(path);
            const CIniFile ini(path);
            // Percent encoding makes line ends, control characters and bytes beyond ASCII readable
            // in the failure message.
            QVERIFY2(ini.GetValue("S/k") == settings.value("S/k").toString(), text.toPercentEncoding().constData());
        }
    }

    // The title is read at start-up, before the program's text codecs are
    // UTF-8: the file's text does not depend on the system's code page.
    void utf8WhateverTheSystemCodePage_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::newRow("GB18030") << QByteArray("GB18030");
        QTest::newRow("ISO-8859-1") << QByteArray("ISO-8859-1");
    }
    void utf8WhateverTheSystemCodePage()
    {
        QFETCH(QByteArray, codePage);
        const QString title = QString::fromUtf8("\xe7\x9b\x91\xe6\x8e\xa7 ORV3 \xc3\x9c" "berwachung");
        const QString path = write("[Basic]\r\nTitle=" + title.toUtf8() + "\r\n");
        QTextCodec *const previous = QTextCodec::codecForLocale();
        QTextCodec::setCodecForLocale(QTextCodec::codecForName(codePage));
        // The file has to be read and decoded in the constructor, as the foreign codec is set only
        // around this line. It is put back before QCOMPARE, which would leave the function on
        // failure and pass the codec on to later tests.
        const CIniFile ini(path);
        QTextCodec::setCodecForLocale(previous);
        QCOMPARE(ini.GetValue("Basic/Title"), title);
    }

    // The first line has no '=' and gives no key. The second has brackets and becomes the section
    // "x1=2", so neither "x[1]" nor any other key exists in A.
    void plainWordsAndX1KeyIgnored()
    {
        CIniFile ini(write("[A]\njust words\nx[1]=2\n"), CIniFile::LineRules);
        QVERIFY(ini.GetValue(QStringLiteral("A/just words")).isEmpty());
        QVERIFY(ini.GetValue(QStringLiteral("A/x[1]")).isEmpty());
    }

    // A file that can't be opened is no error for the caller: the object is still usable and
    // lookups give an empty text, the same as for a key that isn't there.
    void missingFileAndEmptyPath()
    {
        CIniFile missing(m_dir.filePath(QStringLiteral("none.ini")));
        QVERIFY(missing.GetValue(QStringLiteral("Basic/Title")).isEmpty());
        // The braces matter: with parentheses, C++ would read this line as the declaration of a
        // function.
        CIniFile empty{QString()};
        QVERIFY(empty.GetValue(QStringLiteral("a/b")).isEmpty());
    }
};

// The guiless main creates a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
