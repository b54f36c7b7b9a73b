#include "codepage.h"
#include "codepagechars.h"
#include "storedtext.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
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
        // Code pages that hold their last character back until the end
        // (it may take a combining mark).
        QTest::newRow("Vietnamese page") << QByteArray("CP1258") << QStringLiteral("ABCÊ") << QByteArray("ABC\xCA");
        QTest::newRow("Big5-HKSCS") << QByteArray("BIG5-HKSCS") << QStringLiteral("ABCÊ") << QByteArray("ABC\x88\x66");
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

    // Which names the settings may give as the system code page: any iconv
    // knows that writes ASCII as ASCII (Shift-JIS's yen sign for '\\'
    // included) and reads bytes above 0x7F that are not UTF-8, never one
    // that would make every stored file unreadable or read none of them;
    // and why one cannot, for the user's notice.
    void usableCodePages_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("problem");
        using Problem = platform::CodePageProblem;
        for (const char *name : {"CP936", "gbk", "CP950", "BIG5", "CP932", "SHIFT_JIS", "CP949", "CP1252", "CP1251",
                                 "ISO-8859-1", "EUC-JP", "GB18030", "KOI8-R", "CP1258", "BIG5-HKSCS"})
            QTest::newRow(name) << QByteArray(name) << int(Problem::None);
        // Letters and digits as other bytes.
        for (const char *name : {"UTF-16", "UTF-16LE", "UTF-32", "UCS-2", "IBM037"})
            QTest::newRow(name) << QByteArray(name) << int(Problem::NotAscii);
        for (const char *name : {"X-NONE", ""})
            QTest::newRow(*name ? name : "empty") << QByteArray(name) << int(Problem::Unknown);
        // Letters and digits as they are, ISO-2022-KR's after its header; no
        // byte above 0x7F of their own: the 7-bit encodings write their
        // letters as plain bytes between escape sequences or shifts.
        for (const char *name : {"UTF-8", "utf8", "ASCII", "ISO-2022-JP", "ISO-2022-JP-2", "ISO-2022-CN", "ISO-2022-KR",
                                 "UTF-7", "ISO646-DE"})
            QTest::newRow(name) << QByteArray(name) << int(Problem::ReadsNoOtherBytes);
        // Letters, digits and bytes above 0x7F read, but some plain signs
        // written as other bytes: CP864's '%', T.61's '#' and '$'.
        for (const char *name : {"CP864", "T.61", "ANSI_X3.110"})
            QTest::newRow(name) << QByteArray(name) << int(Problem::SignsChanged);
    }
    void usableCodePages()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, problem);
        QCOMPARE(int(platform::WhyCodePageUnusable(name)), problem);
        QCOMPARE(platform::IsUsableCodePage(name), problem == int(platform::CodePageProblem::None));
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
        QTest::newRow("UTF-8 names and bytes that read as nothing") << lobby + " x\xFF \xE5" << QByteArray()
                                                                   << QStringLiteral("一楼大厅东侧 x\uFFFD \uFFFD") << QByteArray();
        QTest::newRow("a short name cut inside its last character")
            << lobby + " " + QStringLiteral("前门").toUtf8().chopped(1) << QByteArray()
            << QStringLiteral("一楼大厅东侧 前\uFFFD") << QByteArray();
        // UTF-8 right after a code-page character whose second byte is
        // ASCII is a name of its own, not more of the code page.
        QTest::newRow("GBK with ASCII trail bytes right before UTF-8")
            << QStringLiteral("一楼大厅 前门 ").toUtf8() + QByteArray::fromHex("967ce954") + QStringLiteral("摄像机").toUtf8()
            << QByteArray() << QStringLiteral("一楼大厅 前门 東門摄像机") << QByteArray("CP936");
        QTest::newRow("latin-1 right before UTF-8") << QByteArray("Ren\xE9" "e") + QStringLiteral("大门 一楼").toUtf8()
                                                    << QByteArray() << QStringLiteral("Ren閑大门 一楼") << QByteArray("CP936");
        // Two UTF-8 characters in six bytes are UTF-8 however many bytes of
        // the code page are beside them.
        QTest::newRow("more GBK than UTF-8") << QStringLiteral("一楼").toUtf8() + " " + gate + " " + gate << QByteArray()
                                             << QStringLiteral("一楼 前门 前门") << QByteArray("CP936");
        // The last letter of a combining code page is not held back.
        QTest::newRow("declared CP1258") << QByteArray("ABC\xCA") << QByteArray("CP1258") << QStringLiteral("ABCÊ")
                                         << QByteArray("CP1258");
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

    // Names in the code page beside UTF-8 ones in a UTF-8 file: every
    // letter of both read.
    void codePageNamesInAUtf8File_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QByteArray>("from");
        const QByteArray lobby = QStringLiteral("一楼大厅东侧").toUtf8();
        const QByteArray camera = QStringLiteral("摄像机一").toUtf8();
        const QByteArray east = QByteArray::fromHex("967c"); // 東 in GBK, its second byte '|'
        const QString eastText = QStringLiteral("東");
        // e9 starts a 3-byte UTF-8 character: alone at a name's end it is
        // no UTF-8 name cut short, in a file whose other names are UTF-8.
        const QString zoe = QStringLiteral("Zoë"), mueller = QStringLiteral("Müller"), oest = QStringLiteral("Øst");
        QTest::newRow("CP1252 names") << QByteArray("CP1252")
                                      << QByteArrayList{lobby, zoe.toUtf8(), "Jos\xE9", "Fa\xE7" "ade", mueller.toUtf8(),
                                                        "Caf\xE9", oest.toUtf8()}
                                      << QStringList{QString::fromUtf8(lobby), zoe, QStringLiteral("José"),
                                                     QStringLiteral("Façade"), mueller, QStringLiteral("Café"), oest}
                                      << QByteArray("CP1252");
        // A code-page character with an ASCII trail byte right before a
        // short UTF-8 name: 门 (e9 97 a8) does not read whole in GBK; c3 a9
        // reads both ways, and after 東 the name is 東茅 (one script), not
        // 東é (a Han letter and a Latin accent in one word, which no name is).
        QTest::newRow("GBK before short UTF-8")
            << QByteArray("CP936") << QByteArrayList{lobby, east + QStringLiteral("门").toUtf8(), east + "\xC3\xA9"}
            << QStringList{QString::fromUtf8(lobby), eastText + QStringLiteral("门"), eastText + QStringLiteral("茅")}
            << QByteArray("CP936");
        QTest::newRow("GBK before a short UTF-8 name, alone")
            << QByteArray("CP936") << QByteArrayList{lobby, east + QStringLiteral("门").toUtf8()}
            << QStringList{QString::fromUtf8(lobby), eastText + QStringLiteral("门")} << QByteArray("CP936");
    }
    void codePageNamesInAUtf8File()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QByteArrayList, names);
        QFETCH(QStringList, texts);
        QFETCH(QByteArray, from);
        platform::SetSystemCodePage(codePage);
        QByteArray bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Org>\n";
        QString text = QString::fromUtf8(bytes);
        for (int i = 0; i < names.size(); ++i) {
            bytes += "    <Org ID=\"" + QByteArray::number(i) + "\" OrgName=\"" + names.at(i) + "\" />\n";
            text += "    <Org ID=\"" + QString::number(i) + "\" OrgName=\"" + texts.at(i) + "\" />\n";
        }
        const platform::StoredText read = platform::ReadStoredText(bytes + "</Org>\n", "UTF-8");
        QCOMPARE(QString::fromUtf8(read.text), text + "</Org>\n");
        QCOMPARE(read.from, from);
        QVERIFY(read.keepOriginal);
    }

    // Names of two or three characters in a double-byte code page whose
    // first character's second byte is ASCII, in a UTF-8 file: the bytes
    // after that byte are as often a 2- or 3-byte UTF-8 character by chance
    // (Big5 小羅 a4 70 c3 b9: "ù"), and each name still reads whole.
    void codePageNamesAfterAnAsciiTrailByte_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<int>("firstLead");
        QTest::addColumn<int>("lastLead");
        QTest::newRow("Big5, common characters") << QByteArray("CP950") << 0xA4 << 0xC6;
        QTest::newRow("GBK") << QByteArray("CP936") << 0x81 << 0xFE;
    }
    void codePageNamesAfterAnAsciiTrailByte()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(int, firstLead);
        QFETCH(int, lastLead);
        platform::SetSystemCodePage(codePage);
        auto restore = qScopeGuard([] { platform::SetSystemCodePage(QByteArray()); });
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<DeviceInfo>\n    <Device DevName=\"";
        const QByteArray tail = "\" Port=\"8000\" />\n    <Org OrgName=\"" + QStringLiteral("一楼大厅东侧的摄像机").toUtf8()
                                + "\" />\n</DeviceInfo>\n";
        QRandomGenerator random(102);
        // One character of the code page that names use, its second byte
        // ASCII or not: not a private-use one (CP950 reads Big5's c6a1 and on
        // as such), which is no name's letter.
        auto character = [&](bool asciiTrail) {
            for (;;) {
                QByteArray bytes(1, char(firstLead + int(random.bounded(lastLead - firstLead + 1))));
                bytes += char(asciiTrail ? 0x40 + random.bounded(0x3F) : 0x80 + random.bounded(0x7F));
                QByteArray text;
                if (platform::DecodeToUtf8(bytes, codePage, &text) && !text.isEmpty() &&
                    QString::fromUtf8(text).at(0).category() != QChar::Other_PrivateUse)
                    return bytes;
            }
        };
        QStringList misread;
        for (int n = 0; n < 4000; ++n) {
            QByteArray name = character(true);
            for (int more = 1 + int(random.bounded(2)); more > 0; --more)
                name += character(random.bounded(2) == 0);
            QByteArray expected;
            QVERIFY(platform::DecodeToUtf8(name, codePage, &expected));
            const platform::StoredText read = platform::ReadStoredText(head + name + tail);
            if (read.text != head + expected + tail)
                misread << QString::fromLatin1(name.toHex()) + " " + QString::fromUtf8(expected);
        }
        QVERIFY2(misread.isEmpty(), qPrintable(QString::number(misread.size()) + " misread, as " + misread.mid(0, 5).join(", ")));
    }

    // Whether a read kept every byte of the file as a character: what the
    // stores and the settings files decide keeping their original by.
    void storedTextKeepsOriginal_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("declared");
        QTest::addColumn<bool>("keep");
        const QByteArray lobby = QStringLiteral("一楼大厅东侧").toUtf8();
        const QByteArray mark = "\xEF\xBB\xBF";
        QTest::newRow("UTF-8") << lobby << QByteArray() << false;
        QTest::newRow("UTF-8 saying so") << lobby << QByteArray(" utf-8 ") << false;
        QTest::newRow("UTF-8 after its mark") << mark + lobby << QByteArray() << false;
        QTest::newRow("a U+FFFD written in the file") << lobby + "\xEF\xBF\xBD" << QByteArray() << false;
        QTest::newRow("ASCII declaring latin-1") << QByteArray("Gate") << QByteArray("ISO-8859-1") << false;
        QTest::newRow("a name cut short") << lobby + " " + QStringLiteral("前门").toUtf8().chopped(1) << QByteArray()
                                          << true;
        QTest::newRow("a stray byte") << lobby + "\xFF" << QByteArray() << true;
        QTest::newRow("a value in the code page") << lobby + " \xC7\xB0\xC3\xC5" << QByteArray() << true;
        QTest::newRow("the whole file in the code page") << QByteArray("\xC7\xB0\xC3\xC5") << QByteArray() << true;
        QTest::newRow("a declared code page") << QByteArray("\xC7\xB0\xC3\xC5") << QByteArray("GBK") << true;
        QTest::newRow("UTF-8 declaring UTF-16") << lobby << QByteArray("UTF-16") << true;
        QTest::newRow("mark, UTF-8 declaring GBK") << mark + lobby << QByteArray("GBK") << true;
        QTest::newRow("an encoding nobody knows") << lobby << QByteArray("X-NONE") << true;
        QTest::newRow("UTF-16 with its mark") << QByteArray("\xFF\xFE<\0a\0/\0>\0", 10) << QByteArray() << true;
    }
    void storedTextKeepsOriginal()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, declared);
        QFETCH(bool, keep);
        QCOMPARE(platform::ReadStoredText(bytes, declared).keepOriginal, keep);
    }

    // A file the program wrote (UTF-8, every name as it read it) reads back
    // as written, a U+FFFD it wrote where a letter was lost included, and
    // keeps no copy: whatever the code page makes of those bytes.
    void ownSaveReadsBackAsWritten_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QString>("names");
        const QString lost(QChar(0xFFFD));
        for (const char *codePage : {"CP1252", "CP1251", "CP936", "CP932", "CP949", "CP950"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, a name that lost its last letter").arg(codePage)))
                << QByteArray(codePage) << QStringLiteral("hÈ") + lost;
            QTest::newRow(qPrintable(QStringLiteral("%1, lost letters among names").arg(codePage)))
                << QByteArray(codePage)
                << QStringLiteral("Gate|前门") + lost + QStringLiteral("|Мос") + lost + QStringLiteral("ва|Caf") + lost;
        }
    }
    void ownSaveReadsBackAsWritten()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QString, names);
        platform::SetSystemCodePage(codePage);
        QByteArray bytes = "<?xml version=\"1.0\" ?>\n<OrgInfo>\n";
        for (const QString &name : names.split('|'))
            bytes += "    <Org OrgName=\"" + name.toUtf8() + "\" />\n";
        bytes += "</OrgInfo>\n";
        const platform::StoredText read = platform::ReadStoredText(bytes);
        QCOMPARE(QString::fromUtf8(read.text), QString::fromUtf8(bytes));
        QVERIFY(!read.keepOriginal);
    }

    // One long value of a code-page character whose trail byte is ASCII
    // followed by UTF-8 (or by bytes neither reads) is read in time linear
    // in its size: about as long as a value of plain code-page letters of
    // that size, measured beside it.
    void longValueReadInLinearTime_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<QByteArray>("plain"); // code-page letters of the unit's size
        QTest::addColumn<QByteArray>("tail"); // after the repeated unit
        const QByteArray shiftJis = QByteArray::fromHex("835cc3a9c3a9");
        const QByteArray gbk = QByteArray::fromHex("8140c3a9c3a9");
        QTest::newRow("Shift-JIS under CP932") << QByteArray("CP932") << shiftJis << QByteArray::fromHex("837483748374")
                                               << QByteArray();
        QTest::newRow("GBK under CP936") << QByteArray("CP936") << gbk << QByteArray::fromHex("c7b0c3c5c7b0") << QByteArray();
        // A byte neither reads at the value's end: the value is read run by run.
        QTest::newRow("Shift-JIS and a byte neither reads") << QByteArray("CP932") << shiftJis
                                                            << QByteArray::fromHex("837483748374") << QByteArray(" \xFF");
        QTest::newRow("GBK and a byte neither reads") << QByteArray("CP936") << gbk << QByteArray::fromHex("c7b0c3c5c7b0")
                                                      << QByteArray(" \x80");
    }
    void longValueReadInLinearTime()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QByteArray, unit);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, tail);
        platform::SetSystemCodePage(codePage);
        const int repeat = 12 * 1024 / unit.size();
        const auto file = [](const QByteArray &value) {
            return "<?xml version=\"1.0\" ?>\n<DeviceInfo>\n    <Device DevName=\"" + value + "\" Port=\"8000\" />\n</DeviceInfo>\n";
        };
        const auto time = [](const QByteArray &bytes) {
            QElapsedTimer timer;
            timer.start();
            platform::ReadStoredText(bytes);
            return timer.elapsed();
        };
        const auto within = [](qint64 longMs, qint64 plainMs) { return longMs <= 20 * plainMs + 200; };
        qint64 plainMs = 0;
        qint64 longMs = 0;
        // The better of up to three runs of each, taken in turn, so that a
        // busy moment of the machine weighs on both alike.
        for (int run = 0; run < 3 && (run == 0 || !within(longMs, plainMs)) && longMs < 5000; ++run) {
            const qint64 p = time(file(plain.repeated(repeat) + tail));
            const qint64 l = time(file(unit.repeated(repeat) + tail));
            plainMs = run == 0 ? p : std::min(plainMs, p);
            longMs = run == 0 ? l : std::min(longMs, l);
        }
        QVERIFY2(within(longMs, plainMs),
                 qPrintable(QStringLiteral("%1 ms for the long value, %2 ms for plain letters").arg(longMs).arg(plainMs)));
    }

    // Where a code page's characters end: a lead byte takes its trail
    // byte, ASCII or not.
    void codePageCharacterLengths_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("length");
        QTest::newRow("GBK, high trail byte") << QByteArray("CP936") << QByteArray("\xC7\xB0") << 2;
        QTest::newRow("GBK, ASCII trail byte") << QByteArray("CP936") << QByteArray("\x96|x") << 2;
        QTest::newRow("GBK, a lead byte before a quote") << QByteArray("CP936") << QByteArray("\xB4\"") << 0;
        QTest::newRow("GBK, a lead byte last") << QByteArray("CP936") << QByteArray("\xB4") << 0;
        QTest::newRow("GB18030, four bytes") << QByteArray("GB18030") << QByteArray("\x81\x30\x81\x30") << 4;
        QTest::newRow("Big5, backslash trail byte") << QByteArray("BIG5") << QByteArray("\xA5\\") << 2;
        QTest::newRow("Shift-JIS, half-width katakana") << QByteArray("SHIFT_JIS") << QByteArray("\xB1\x5C") << 1;
        QTest::newRow("Shift-JIS, backslash trail byte") << QByteArray("SHIFT_JIS") << QByteArray("\x83\x5C") << 2;
        QTest::newRow("latin-1 page, one byte") << QByteArray("CP1252") << QByteArray("\xE7o") << 1;
        QTest::newRow("Vietnamese page, a letter held back") << QByteArray("CP1258") << QByteArray("\xCA") << 1;
        QTest::newRow("a code page iconv does not know") << QByteArray("X-NONE") << QByteArray("\xC7\xB0") << 0;
    }
    void codePageCharacterLengths()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QByteArray, bytes);
        QFETCH(int, length);
        platform::CodePageChars chars(codePage);
        QCOMPARE(chars.length(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size())), length);
    }
};

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
