#include "codepage.h"
#include "storedtext.h"
#include "storemark.h"

#include <QVector>
#include <QtTest>

#include <iconv.h>

// How stored text is read: a file the program marked as its own reads as
// written by construction; an old (unmarked) file is judged, its values
// that read equally well both ways going to the code page the old program
// wrote, and a reading that is UTF-8's classic echo in the code page being
// no name.

namespace {

QByteArray DeviceList(const QList<QByteArray> &names, bool marked)
{
    QByteArray file = "<?xml version=\"1.0\" ?>\n";
    if (marked)
        file += QByteArray(platform::kXmlStoreMark) + "\n";
    file += "<OrgInfo>\n    <Org ID=\"0\" OrgName=\"Root\">\n";
    int id = 0;
    for (const QByteArray &name : names)
        file += "        <Org ID=\"" + QByteArray::number(++id) + "\" OrgName=\"" + name + "\" />\n";
    return file + "    </Org>\n</OrgInfo>\n";
}

// The names of a device list as read.
QStringList Names(const QByteArray &file)
{
    const QByteArray text = platform::ReadStoredText(file).text;
    QStringList names;
    const QByteArray key = "OrgName=\"";
    for (int at = text.indexOf(key); at >= 0; at = text.indexOf(key, at)) {
        at += key.size();
        const int end = text.indexOf('"', at);
        names << QString::fromUtf8(text.mid(at, end - at));
        at = end;
    }
    return names.mid(1);
}

QByteArray Encoded(const QString &text, const QByteArray &codePage)
{
    iconv_t cd = iconv_open(codePage.constData(), "UTF-8");
    QByteArray utf8 = text.toUtf8();
    QByteArray out(utf8.size() * 4 + 8, '\0');
    char *src = utf8.data();
    char *dst = out.data();
    size_t srcLeft = size_t(utf8.size()), dstLeft = size_t(out.size());
    const bool ok = cd != (iconv_t)-1 && iconv(cd, &src, &srcLeft, &dst, &dstLeft) != (size_t)-1;
    if (cd != (iconv_t)-1)
        iconv_close(cd);
    return ok ? out.left(int(dst - out.data())) : QByteArray();
}

// Every letter of a double-byte code page whose two bytes are one UTF-8
// character too (GBK 楼 is ¥, 校 У), written back to the same bytes.
QStringList LettersThatAreUtf8(const QByteArray &codePage)
{
    const QByteArray decoder = platform::DecoderName(codePage);
    QStringList letters;
    for (int lead = 0xC2; lead <= 0xDF; ++lead) {
        for (int trail = 0x80; trail <= 0xBF; ++trail) {
            const QByteArray bytes = QByteArray(1, char(lead)) + char(trail);
            QByteArray utf8;
            if (!platform::DecodeToUtf8(bytes, decoder, &utf8))
                continue;
            const QString letter = QString::fromUtf8(utf8);
            if (letter.size() == 1 && letter.at(0).isLetter() && Encoded(letter, codePage) == bytes)
                letters << letter;
        }
    }
    return letters;
}

} // namespace

class tst_StoredTextRules : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { platform::SetSystemCodePage(QByteArray()); }

    void markedFileReadsAsWritten_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QString>("names");
        const QStringList lists = QString::fromUtf8("Ü#ß#А|Б#Ä|Ö#⚠️ Back|Straße#校#창#蘇|羅#😀#Gate|Café|Москва|前门 一楼")
                                      .split(QLatin1Char('#'));
        for (const char *codePage : {"CP936", "CP950", "CP932", "CP949", "CP1252", "CP1251"}) {
            for (const QString &names : lists)
                QTest::addRow("%s %s", codePage, qPrintable(names)) << QByteArray(codePage) << names;
        }
    }
    // The program's save (an XML store, an INI store): every byte as it
    // is, nothing kept, whatever a guess would have made of its names.
    void markedFileReadsAsWritten()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QString, names);
        platform::SetSystemCodePage(codePage);
        QList<QByteArray> list;
        QByteArray ini = QByteArray(platform::kIniStoreMark) + "\n[Names]\n";
        for (const QString &name : names.split(QLatin1Char('|'))) {
            list << name.toUtf8();
            ini += "Name" + QByteArray::number(list.size()) + "=" + name.toUtf8() + "\n";
        }
        for (const QByteArray &file : {DeviceList(list, true), ini}) {
            QVERIFY(platform::HasStoreMark(file));
            const platform::StoredText read = platform::ReadStoredText(file);
            QCOMPARE(QString::fromUtf8(read.text), QString::fromUtf8(file));
            QVERIFY(!read.keepOriginal);
        }
    }

    // A marked file another program wrote a code-page value into: that
    // value is judged as in any file, the program's own as written.
    void markedFileWithAForeignValue()
    {
        platform::SetSystemCodePage("CP936");
        const QByteArray file = DeviceList({QByteArray::fromHex("c7b0c3c5"), QStringLiteral("А").toUtf8()}, true);
        const platform::StoredText read = platform::ReadStoredText(file);
        QCOMPARE(Names(file), (QStringList{QStringLiteral("前门"), QStringLiteral("А")}));
        QCOMPARE(read.from, QByteArray("CP936"));
        QVERIFY(read.keepOriginal);
    }

    // The mark counts only where the program writes it.
    void markOnlyWhereWritten()
    {
        QVERIFY(platform::HasStoreMark(QByteArray("\xEF\xBB\xBF") + platform::kXmlStoreMark + "\n<R/>"));
        QVERIFY(platform::HasStoreMark(QByteArray(platform::kIniStoreMark) + "\r\n[A]\nb=1\n"));
        QVERIFY(!platform::HasStoreMark("<R>" + QByteArray(platform::kXmlStoreMark) + "</R>"));
        QVERIFY(!platform::HasStoreMark("[A]\n" + QByteArray(platform::kIniStoreMark) + "\n"));
        QVERIFY(!platform::HasStoreMark(QByteArray(platform::kIniStoreMark) + " more\n"));
    }

    void oneLetterOldFileReadsInCodePage_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        for (const char *codePage : {"CP936", "CP949", "CP950"})
            QTest::newRow(codePage) << QByteArray(codePage);
    }
    // An old file whose only name beyond ASCII is one letter whose bytes
    // are UTF-8 too: nothing tells the readings apart, and the letter is
    // the code page's, as the old program wrote it. Every such letter.
    void oneLetterOldFileReadsInCodePage()
    {
        QFETCH(QByteArray, codePage);
        platform::SetSystemCodePage(codePage);
        QStringList misread;
        const QStringList letters = LettersThatAreUtf8(codePage);
        for (const QString &letter : letters) {
            const QStringList read = Names(DeviceList({"Gate", Encoded(letter, codePage), "Yard"}, false));
            if (read.value(1) != letter)
                misread << letter + QStringLiteral(" → ") + read.value(1);
        }
        QVERIFY(letters.size() > 300);
        QVERIFY2(misread.isEmpty(), qPrintable(QStringLiteral("%1 of %2 letters misread: ").arg(misread.size()).arg(letters.size())
                                               + misread.mid(0, 12).join(QStringLiteral(", "))));
    }

    // An old file of well-formed UTF-8 throughout, no fewer of whose values
    // read as UTF-8 than in the code page, is UTF-8 whole: a value that
    // alone would read in the code page ("⚠️ Back" as 鈿狅笍 Back) reads
    // as the others do.
    void wellFormedOldFileReadsAsUtf8Throughout_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QString>("names");
        QTest::newRow("CP936, an emoji and a German name") << QByteArray("CP936") << QStringLiteral("⚠️ Back|Straße");
        QTest::newRow("CP950, an emoji and a German name") << QByteArray("CP950") << QStringLiteral("⚠️ Back|Straße");
        QTest::newRow("CP949, an emoji and a German name") << QByteArray("CP949") << QStringLiteral("⚠️ Back|Straße");
    }
    void wellFormedOldFileReadsAsUtf8Throughout()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QString, names);
        platform::SetSystemCodePage(codePage);
        QList<QByteArray> list;
        for (const QString &name : names.split(QLatin1Char('|')))
            list << name.toUtf8();
        QCOMPARE(Names(DeviceList(list, false)), names.split(QLatin1Char('|')));
    }

    void pureFileOfEchoesReadsAsWritten_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<bool>("inCodePage");
        for (const char *codePage : {"CP936", "CP950", "CP949"})
            QTest::addRow("%s, letters in the code page", codePage) << QByteArray(codePage) << true;
        for (const char *codePage : {"CP936", "CP950", "CP949", "CP932"})
            QTest::addRow("%s, signs and letters in UTF-8", codePage) << QByteArray(codePage) << false;
    }
    // A file of one side reads exactly: each letter of a double-byte code
    // page whose two bytes are a UTF-8 character too, as a floor, a road
    // and a word (3楼, K1路, 路 66, Lobby 楼), and inside Latin letters
    // where UTF-8 reads a sign, among the code page's names;
    // each Latin-1 sign and each letter of UTF-8's two-byte range there and
    // inside Latin letters (n°2, 20°AXP, Zone Я, Ö) among UTF-8 names. A
    // file for each.
    void pureFileOfEchoesReadsAsWritten()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(bool, inCodePage);
        platform::SetSystemCodePage(codePage);
        QStringList characters;
        if (inCodePage) {
            characters = LettersThatAreUtf8(codePage);
        } else {
            for (uint c = 0xA1; c < 0x800; ++c) {
                if (c <= 0xBF || QChar::isLetter(c))
                    characters << QString::fromUcs4(&c, 1);
            }
        }
        QVERIFY(characters.size() > 300);
        // Names of the site that read one way only: the file's side.
        const QString site = inCodePage ? (codePage == "CP949" ? QStringLiteral("정문|주차장|로비|창고 2|사무실")
                                           : codePage == "CP950" ? QStringLiteral("大門|停車場|大廳|倉庫 2|辦公室")
                                                                 : QStringLiteral("大门|停车场|大厅|仓库 2|办公室"))
                                        : QStringLiteral("Preis 5 €|前台大厅 2|Müller Straße|Москва|Café Zoë");
        QStringList misread;
        for (const QString &c : characters) {
            QList<QByteArray> list;
            QStringList expected;
            QStringList names = site.split(QLatin1Char('|'));
            names << QStringLiteral("3") + c << QStringLiteral("K1") + c << c + QStringLiteral(" 66")
                  << QStringLiteral("Lobby ") + c << c;
            // Inside Latin letters where UTF-8 reads a sign (20陋AXP is
            // 20ªAXP, n掳2 n°2), not a letter (a rare GBK letter there,
            // n脌2, is UTF-8's nÀ2 to the file too).
            const QByteArray bytes = inCodePage ? Encoded(c, codePage) : c.toUtf8();
            if (!inCodePage || QString::fromUtf8(bytes).toUcs4().value(0) < 0xC0)
                names << QStringLiteral("20") + c + QStringLiteral("AXP") << QStringLiteral("n") + c + QStringLiteral("2");
            for (const QString &name : names) {
                const QByteArray bytes = inCodePage ? Encoded(name, codePage) : name.toUtf8();
                QVERIFY2(!bytes.isEmpty(), qPrintable(name));
                list << bytes;
                expected << name;
            }
            const QStringList read = Names(DeviceList(list, false));
            for (int i = 0; i < expected.size(); ++i) {
                if (read.value(i) != expected.at(i))
                    misread << expected.at(i) + QStringLiteral(" → ") + read.value(i);
            }
        }
        QVERIFY2(misread.isEmpty(), qPrintable(QStringLiteral("%1 names of %2 letters misread: ").arg(misread.size()).arg(characters.size())
                                               + misread.mid(0, 12).join(QStringLiteral(", "))));
    }

    void signOrLetterAloneReadsAsUtf8_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("settings");
        for (const char *codePage : {"CP936", "CP950", "CP949"}) {
            for (const QString &name : QString::fromUtf8("Tor n°2|Piso 1º|Halle ß|© Lobby|Bank £").split(QLatin1Char('|'))) {
                QTest::addRow("%s %s alone in a list", codePage, qPrintable(name)) << QByteArray(codePage) << name << false;
                QTest::addRow("%s %s alone in a Config.ini", codePage, qPrintable(name)) << QByteArray(codePage) << name << true;
            }
        }
    }
    // An old UTF-8 file whose only text beyond ASCII is a sign or a word of
    // one letter: a double-byte code page reads its bytes as one rare letter
    // (n掳2, 1潞, Halle 脽, 漏 Lobby, Bank 拢), no name's there beside what
    // UTF-8 reads. Nothing else in the file tells, and it reads as UTF-8.
    void signOrLetterAloneReadsAsUtf8()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QString, name);
        QFETCH(bool, settings);
        platform::SetSystemCodePage(codePage);
        if (!settings) {
            QCOMPARE(Names(DeviceList({"Gate", name.toUtf8(), "Yard 2"}, false)), (QStringList{"Gate", name, "Yard 2"}));
            return;
        }
        const QByteArray ini = "[Basic]\nStartRecordPlan=false\n\n[Storage]\nPicturePath=/data/" + name.toUtf8()
                               + "\nVideoPath=/video\n";
        const platform::StoredText read = platform::ReadStoredText(ini);
        QCOMPARE(QString::fromUtf8(read.text), QString::fromUtf8(ini));
        QCOMPARE(read.from, QByteArray());
        QVERIFY(!read.keepOriginal);
    }

    void loneSignInAMostlyUtf8File_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QString>("pageName");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tie");
        const QList<QPair<const char *, QString>> pages{{"CP936", QStringLiteral("大门")}, {"CP950", QStringLiteral("大門")},
                                                        {"CP949", QStringLiteral("정문")}};
        for (const auto &page : pages) {
            for (const QString &name : QString::fromUtf8("© Lobby|Bank £|Lager 3½|Tor n°2|Halle ß|Zone 7 ½").split(QLatin1Char('|'))) {
                // ½'s bytes are a common letter of GBK (陆) and of Big5 (翻)
                // standing as a word; after a number they are no number's
                // letter, and ½ is.
                const bool tie = name.contains(QStringLiteral(" ½")) && QByteArray(page.first) != "CP949";
                QTest::addRow("%s %s", page.first, qPrintable(name)) << QByteArray(page.first) << page.second << name << tie;
            }
        }
    }
    // A UTF-8 list with one code-page name: a sign standing alone (© Lobby,
    // Bank £) or after a number (Tor n°2) whose bytes are a rare letter of
    // the code page reads as UTF-8; the code-page name as written; so does a
    // number's sign after a number whose bytes are a letter no number takes
    // (Lager 3½, not GBK's Lager 3陆). Where the bytes are a common letter
    // standing as a word (Zone 7 ½ and GBK's Zone 7 陆, the same bytes as Gate
    // ¥ and Gate 楼), the file leans to UTF-8 but none of its UTF-8 names
    // shows a sign, and the common letter outweighs the sign.
    void loneSignInAMostlyUtf8File()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QString, pageName);
        QFETCH(QString, name);
        QFETCH(bool, tie);
        platform::SetSystemCodePage(codePage);
        const QStringList utf8 = QString::fromUtf8("Müller Straße|Москва|前台大厅|Café Zoë|Entrée 2|Küche|東京タワー").split(QLatin1Char('|'));
        QList<QByteArray> list;
        for (const QString &text : utf8)
            list << text.toUtf8();
        list.insert(3, name.toUtf8());
        list.insert(5, Encoded(pageName, codePage));
        QStringList expected = utf8;
        QByteArray inCodePage;
        QVERIFY(!tie || platform::DecodeToUtf8(name.toUtf8(), platform::DecoderName(codePage), &inCodePage));
        expected.insert(3, tie ? QString::fromUtf8(inCodePage) : name);
        expected.insert(5, pageName);
        QCOMPARE(Names(DeviceList(list, false)), expected);
    }

    void floorsAndRoadsOfACodePageList_data()
    {
        QTest::addColumn<QString>("pageNames");
        QTest::addColumn<QString>("utf8Names");
        QTest::newRow("3楼 alone") << QStringLiteral("3楼") << QString();
        QTest::newRow("K1路 alone") << QStringLiteral("K1路") << QString();
        QTest::newRow("Lobby 楼 alone") << QStringLiteral("Lobby 楼") << QString();
        QTest::newRow("a GBK list") << QStringLiteral("3楼|K1路|B1楼|NVR 16路|路 66|Lobby 楼|20楼AXP|IPC 卢|大门|停车场") << QString();
        QTest::newRow("a GBK list with a UTF-8 name")
            << QStringLiteral("3楼|K1路|B1楼|NVR 16路|路 66|Lobby 楼|20楼AXP|大门|停车场|前台|办公室|仓库 2")
            << QStringLiteral("Müller");
    }
    // A common letter after a number or standing as a word (a floor, a
    // road) reads as the letter where the file's names do not lean to UTF-8:
    // alone, in a GBK list, in a list leaning to GBK.
    void floorsAndRoadsOfACodePageList()
    {
        QFETCH(QString, pageNames);
        QFETCH(QString, utf8Names);
        platform::SetSystemCodePage("CP936");
        QList<QByteArray> list{"Gate"};
        QStringList expected{"Gate"};
        for (const QString &name : pageNames.split(QLatin1Char('|'))) {
            list << Encoded(name, "CP936");
            expected << name;
        }
        for (const QString &name : utf8Names.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            list << name.toUtf8();
            expected << name;
        }
        QCOMPARE(Names(DeviceList(list, false)), expected);
    }

    void commonLetterBesideAsciiReadsAsWritten_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QString>("pageNames");
        QTest::addColumn<QString>("utf8Names");
        const QString utf8Site = QStringLiteral("Müller Straße|Москва|前台大厅|Café Zoë|Entrée 2|Küche|東京タワー|"
                                                "Größe 3|Ostseite|Nordtor|Sala de reuniões|Cámara Sur|Łódź|Brücke|"
                                                "Ausgang Süd|Hôtel|Straße 12|Zoë 4");
        // A letter whose two bytes are a Latin letter of UTF-8 too, standing
        // as a word beside ASCII: alone in a list, and in a list of the code
        // page.
        QTest::newRow("CP936 WC 女 alone") << QByteArray("CP936") << QStringLiteral("WC 女") << QString();
        QTest::newRow("CP936 Area 木 alone") << QByteArray("CP936") << QStringLiteral("Area 木") << QString();
        QTest::newRow("CP950 Cam 警 alone") << QByteArray("CP950") << QStringLiteral("Cam 警") << QString();
        QTest::newRow("CP949 CCTV 카 alone") << QByteArray("CP949") << QStringLiteral("CCTV 카") << QString();
        QTest::newRow("CP949 Cam 키 alone") << QByteArray("CP949") << QStringLiteral("Cam 키") << QString();
        QTest::newRow("CP936 list") << QByteArray("CP936") << QStringLiteral("WC 女|Area 木|3楼|大门|停车场|女厕|木工房 2") << QString();
        QTest::newRow("CP950 list") << QByteArray("CP950") << QStringLiteral("Cam 警|3樓|大門|警衛室|停車場") << QString();
        QTest::newRow("CP949 list") << QByteArray("CP949") << QStringLiteral("CCTV 카|Cam 키|정문|주차장|카메라 2") << QString();
        // A list of nine UTF-8 names to one of the code page, none of them
        // showing a sign or a letter standing as a word: a common letter
        // outweighs the sign (¥) or the rare letter of another script (ǰ)
        // its bytes echo.
        QTest::newRow("CP936 Gate 楼 and Cam 7 前 in a 90 % UTF-8 list")
            << QByteArray("CP936") << QStringLiteral("大门|Gate 楼|停车场|Cam 7 前")
            << utf8Site + QStringLiteral("|Bäckerei|Garaż 2|Señal Norte|Kraków|Göteborg|Þing|Ærø|Øst 4|Åre|Čakovec|"
                                         "Şişli|İzmir|Ñandú|Düsseldorf|Zürich Süd|Lyon Gare|Örebro|Évry");
        // A list of nine UTF-8 names to one of the code page whose UTF-8
        // names show signs (21°C, 5 €): a sign after a number or standing as
        // a word (Etage 2½, Ausgang », Yard ¥, not GBK's 2陆, 禄, 楼) reads as
        // the file leans, as written; a letter standing as a word, which
        // none of them shows (Cam 7 ǰ), stays the code page's (Cam 7 前).
        const QString signSite = QStringLiteral("Preis 5 €|Raum 21°C|Müller Straße|Café Zoë|Entrée 2|Küche|Größe 3|"
                                                "Sala de reuniões|Brücke|Hôtel|Straße 12|Zoë 4|Ausgang Süd|Łódź");
        const QString issueSigns = QStringLiteral("Etage 2½|Ausgang »|Yard ¥|µC-Labor|x² Lab");
        QTest::newRow("CP936 signs in a 90 % UTF-8 list of signs")
            << QByteArray("CP936") << QStringLiteral("大门|停车场") << signSite + QLatin1Char('|') + issueSigns;
        QTest::newRow("CP950 signs in a 90 % UTF-8 list of signs")
            << QByteArray("CP950") << QStringLiteral("大門|停車場") << signSite + QLatin1Char('|') + issueSigns;
        QTest::newRow("CP949 signs in a 90 % UTF-8 list of signs")
            << QByteArray("CP949") << QStringLiteral("정문|주차장") << signSite + QLatin1Char('|') + issueSigns;
        // Signs whose echo is a rare letter (21°C, n°2: GBK's 21掳C, n掳2)
        // read as UTF-8 only, and show that the UTF-8 names hold signs.
        QTest::newRow("CP936 Yard ¥ beside 21°C and n°2 in a 90 % UTF-8 list")
            << QByteArray("CP936") << QStringLiteral("大门|停车场")
            << QStringLiteral("Raum 21°C|Tor n°2|Müller Straße|Café Zoë|Entrée 2|Küche|Größe 3|Brücke|Hôtel|Straße 12|"
                              "Zoë 4|Yard ¥|Ausgang »");
        // A list of the code page's names but for one UTF-8 name: the
        // value's other word (橋樑 reads as UTF-8 only) tells before the
        // file's lean does.
        QTest::newRow("CP936 Nivel 9½ 橋樑 in a GBK list")
            << QByteArray("CP936") << QStringLiteral("3号楼|5号门|大门|停车场|前台|办公室|仓库 2|机房 3|2层")
            << QStringLiteral("Nivel 9½ 橋樑");
        QTest::newRow("CP936 Cam 7 前 in a 90 % UTF-8 list of signs")
            << QByteArray("CP936") << QStringLiteral("大门|Cam 7 前|停车场")
            << signSite + QStringLiteral("|Etage 2½|Yard ¥|Bäckerei|Garaż 2|Señal Norte|Kraków|Göteborg");
        // The same list's code-page names of a common letter where UTF-8
        // reads no name's character there: a currency or a dot after a
        // number where the letter is a floor or a road (3¥, K11·: 3楼,
        // K11路), a Latin letter standing as a word no UTF-8 name uses (Area
        // ľ, WC Ů: Area 木, WC 女), even where the UTF-8 names hold another
        // letter standing so (Halle ß). A sign after a number whose letter is
        // no floor, road or number (Big5's 3禮) stays UTF-8's (Lager 3§).
        QTest::newRow("CP936 3楼 and K11路 in a 90 % UTF-8 list of signs")
            << QByteArray("CP936") << QStringLiteral("大门|3楼|停车场|K11路|NVR 16路|B2楼 Lobby")
            << signSite + QStringLiteral("|Etage 2½|Yard ¥|Halle ß");
        QTest::newRow("CP936 Area 木 and WC 女 in a 90 % UTF-8 list of signs")
            << QByteArray("CP936") << QStringLiteral("大门|Area 木|停车场|WC 女")
            << signSite + QStringLiteral("|Etage 2½|Yard ¥|Halle ß");
        QTest::newRow("CP949 Cam 키 in a 90 % UTF-8 list of signs")
            << QByteArray("CP949") << QStringLiteral("정문|Cam 키|주차장")
            << signSite + QStringLiteral("|Etage 2½|Halle ß");
        QTest::newRow("CP950 Lager 3§ in a 90 % UTF-8 list of signs")
            << QByteArray("CP950") << QStringLiteral("大門|停車場")
            << signSite + QStringLiteral("|Lager 3§|Etage 2½");
        // A currency or a dot after a number that follows a word of Latin
        // letters (Lager 3¥, Piso 1·) is the UTF-8 names' the file leans
        // to; after a code or nothing (IPC 5楼, K11路, 3楼) the code page's
        // floor or road.
        QTest::newRow("CP936 Lager 3¥ and Piso 1· beside IPC 5楼 and K11路 in a 90 % UTF-8 list of signs")
            << QByteArray("CP936") << QStringLiteral("大门|IPC 5楼|停车场|K11路|3楼")
            << signSite + QStringLiteral("|Lager 3¥|Piso 1·|Etage 2½");
        QTest::newRow("CP936 Lager 3· beside 3楼 in a 99 % UTF-8 list")
            << QByteArray("CP936") << QStringLiteral("研发中心5楼会议室|3楼")
            << utf8Site + QLatin1Char('|') + utf8Site + QLatin1Char('|') + utf8Site + QStringLiteral("|Lager 3·|Raum 21°C");
        // Sixty UTF-8 names, for lists nearly all UTF-8.
        QString manyUtf8;
        for (int n = 1; n <= 60; ++n)
            manyUtf8 += QStringLiteral("Müller Straße %1|").arg(n);
        // A common letter standing as a word (CCTV 카, Cam 키, 키 9, whose
        // bytes UTF-8 reads as CCTV ī, Cam Ű, Ű 9) where none of the file's
        // many UTF-8 names holds a letter standing so: the code page's, in a
        // list whose other names are all well-formed UTF-8 too, and beside a
        // number alone.
        QTest::newRow("CP949 CCTV 카 and Cam 키 the only names of the code page among 60 UTF-8 names")
            << QByteArray("CP949") << QStringLiteral("CCTV 카|Cam 키") << manyUtf8 + QStringLiteral("Raum 21°C");
        QTest::newRow("CP949 CCTV 카 among 60 UTF-8 names beside UTF-8's Roof 층 and 庭 18")
            << QByteArray("CP949") << QStringLiteral("CCTV 카") << manyUtf8 + QStringLiteral("Roof 층|庭 18|Raum 21°C");
        QTest::newRow("CP949 키 9 and 키 12 in a 90 % UTF-8 list")
            << QByteArray("CP949") << QStringLiteral("정문|키 9|주차장|키 12|카메라 2") << utf8Site;
        QTest::newRow("CP949 키 9 the only name of the code page among 60 UTF-8 names")
            << QByteArray("CP949") << QStringLiteral("키 9") << manyUtf8 + QStringLiteral("Raum 21°C");
        // And UTF-8's: where a UTF-8 name of the file holds a letter standing
        // as a word (Halle ß), or the file holds a handful of names.
        QTest::newRow("CP949 CCTV ī and Ű 9 among 60 UTF-8 names beside Halle ß")
            << QByteArray("CP949") << QString() << manyUtf8 + QStringLiteral("Halle ß|CCTV ī|Ű 9");
        QTest::newRow("CP949 Ű Lobby in a small UTF-8 list")
            << QByteArray("CP949") << QString() << QStringLiteral("Ű Lobby|Tor n±2|Piso 1²|Lobby 2");
        // A floor or a road glued to an English word (Store楼, Exit路) is the
        // code page's: UTF-8's sign glued so (Store¥, Exit·) is no name's,
        // a number or other words after it too (Dock楼 3), where the file
        // leans to UTF-8 or nearly all its names are UTF-8's. A word's own
        // marks glued to it (Axis®, Ausgang», x² Lab) stay UTF-8's, as does
        // a sign standing as a word (Yard ¥).
        QTest::newRow("CP936 Store楼 and Exit路 glued in a 90 % UTF-8 list of signs")
            << QByteArray("CP936") << QStringLiteral("大门|Store楼|停车场|Exit路|Dock楼 3|Entrance楼 Nord")
            << signSite + QStringLiteral("|Etage 2½|Yard ¥|Axis® Cam|Ausgang»|x² Lab");
        QTest::newRow("CP936 Office楼 glued in a 99 % UTF-8 list")
            << QByteArray("CP936") << QStringLiteral("研发中心5楼会议室|Office楼")
            << manyUtf8 + QStringLiteral("Yard ¥|Raum 21°C|Axis® Cam");
        // UTF-8 names that read either way but lean to UTF-8 by their own
        // words (µC-Labor) or hold a number's sign after a number (Etage
        // 2½) show the file's UTF-8 names hold signs: a sign standing as a
        // word reads as theirs (Yard ¥, Hall ¥, not GBK's Yard 楼).
        QTest::newRow("CP936 Yard ¥ beside µC-Labor in a 90 % UTF-8 list of letters")
            << QByteArray("CP936") << QStringLiteral("大门|停车场") << utf8Site + QStringLiteral("|µC-Labor|Yard ¥|Hall ¥");
        QTest::newRow("CP936 Sala ½ Garden beside Etage 29½ in a 90 % UTF-8 list of letters")
            << QByteArray("CP936") << QStringLiteral("大门|停车场")
            << utf8Site + QStringLiteral("|Etage 29½|Sala ½ Garden|Roof · 13");
        // A guillemet pointing the way standing as a word is a sign names
        // hold: Big5's rare letter of its bytes (Ausgang 罈, 竄 Eingang) is
        // no name beside it, among UTF-8 names of letters only too.
        QTest::newRow("CP950 Ausgang » and « Eingang among UTF-8 names of letters")
            << QByteArray("CP950") << QStringLiteral("大門|K12路|停車場")
            << utf8Site + QStringLiteral("|Ausgang »|« Eingang");
        // A number's sign after a number whose bytes the code page reads as
        // a letter no number takes (Big5's 24翻, 15糧; GBK's 2陆) is the
        // name's sign, though no other UTF-8 name shows one; a floor beside
        // it stays the code page's.
        QTest::newRow("CP950 Etage 24½ and Block 15³ among UTF-8 names of letters")
            << QByteArray("CP950") << QStringLiteral("大門|停車場") << utf8Site + QStringLiteral("|Etage 24½|Block 15³");
        QTest::newRow("CP936 Etage 2½ beside 3楼 among UTF-8 names of letters")
            << QByteArray("CP936") << QStringLiteral("大门|3楼|停车场") << utf8Site + QStringLiteral("|Etage 2½|Raum 3¼");
        // A list of UTF-8 names but for two or three of the code page (one in
        // fifty): a floor and a road of those few read as theirs, a sign
        // standing as a word as the UTF-8 names' (Yard ¥).
        QTest::newRow("CP936 3楼 and K11路 in a 99 % UTF-8 list")
            << QByteArray("CP936") << QStringLiteral("研发中心5楼会议室|3楼|K11路")
            << manyUtf8 + QStringLiteral("Yard ¥|Raum 21°C");
        // A floor among UTF-8 names: its letter is one the file's other
        // names use, the sign it echoes (3¥) one none uses.
        QTest::newRow("CP936 3楼 among UTF-8 names, 楼 in 4楼会议室")
            << QByteArray("CP936") << QStringLiteral("3楼|4楼会议室") << utf8Site;
        // A Latin letter standing as a word is weighed by the letters the
        // file's names use anywhere (女 in 女厕); a sign by those used in
        // its place (陆 of 陆家嘴 is no number's ½, which a UTF-8 name that
        // reads so only uses).
        QTest::newRow("CP936 WC 女 among UTF-8 names, 女 in 女厕")
            << QByteArray("CP936") << QStringLiteral("WC 女|女厕 2") << utf8Site;
        QTest::newRow("CP936 Lager 3½ among UTF-8 names using ½, beside 陆家嘴")
            << QByteArray("CP936") << QStringLiteral("陆家嘴 5|大门")
            << utf8Site + QStringLiteral("|Lager 3½|Halle 中 2½");
        // A sign standing as a word whose bytes are a Hangul syllable common
        // in words but no name alone (° and 째), half and half.
        QTest::newRow("CP949 ° Hall half and half")
            << QByteArray("CP949") << QStringLiteral("정문|주차장") << QStringLiteral("° Hall|Müller Straße");
        // And the other way: the sign or letter the file's UTF-8 names use.
        QTest::newRow("CP936 ¥ the UTF-8 names use")
            << QByteArray("CP936") << QStringLiteral("大门|停车场|前台") << QStringLiteral("Kasse ¥|Kasse ¥ 5 €|Müller Straße|Москва");
        QTest::newRow("CP949 ī the UTF-8 names use")
            << QByteArray("CP949") << QStringLiteral("정문|주차장") << QStringLiteral("CCTV ī|Zone ī 5 €|Müller Straße");
        // Signs and a rare letter's echoes alone in a file keep reading as
        // written.
        for (const char *codePage : {"CP936", "CP950", "CP949"}) {
            for (const QString &name : QString::fromUtf8("Tor n°2|© Lobby|Halle ß").split(QLatin1Char('|')))
                QTest::addRow("%s %s alone", codePage, qPrintable(name)) << QByteArray(codePage) << QString() << name;
        }
    }
    // Where a double-byte code page's letter is a Latin letter or sign of
    // UTF-8 too, the reading whose letter the file's other names use is the
    // likelier; where none tells, a common letter of the code page is as
    // likely as what UTF-8 reads (and the old program wrote the code page),
    // a rare one is not.
    void commonLetterBesideAsciiReadsAsWritten()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QString, pageNames);
        QFETCH(QString, utf8Names);
        platform::SetSystemCodePage(codePage);
        QList<QByteArray> list{"Gate"};
        QStringList expected{"Gate"};
        const QStringList page = pageNames.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        const QStringList utf8 = utf8Names.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        // The two sides interleaved, as a list edited over the years is.
        for (int i = 0; i < std::max(page.size(), utf8.size()); ++i) {
            if (i < utf8.size()) {
                list << utf8.at(i).toUtf8();
                expected << utf8.at(i);
            }
            if (i < page.size()) {
                list << Encoded(page.at(i), codePage);
                QVERIFY(!list.last().isEmpty());
                expected << page.at(i);
            }
        }
        list << "Yard 2";
        expected << "Yard 2";
        QCOMPARE(Names(DeviceList(list, false)), expected);
    }

    void signedUtf8NamesBesideCodePageNames_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QString>("pageNames");
        QTest::addColumn<QString>("utf8Name");
        const QStringList signed8 = QString::fromUtf8("Halle ß|Tor n°2|Piso 1º|3ª Planta 15|Sala 25 m²|Lager 3½|Ofen 5 µm|"
                                                      "Preis 5 €|Straße 3")
                                        .split(QLatin1Char('|'));
        const QString cyrillic = QStringLiteral("Москва|Склад 2|Вход|Камера 3|Офис");
        const QString latin = QStringLiteral("Café|Entrée 2|Façade|Garçon|Hôtel");
        for (const QString &name : signed8) {
            QTest::addRow("CP1251 %s", qPrintable(name)) << QByteArray("CP1251") << cyrillic << name;
            QTest::addRow("CP1252 %s", qPrintable(name)) << QByteArray("CP1252") << latin << name;
        }
        // A power's sign beside a letter, with no number in the name (x² Lab:
        // the code page's xВІ is UTF-8's echo).
        QTest::newRow("CP1251 x² Lab") << QByteArray("CP1251") << cyrillic << QStringLiteral("x² Lab");
    }
    // A UTF-8 name with a sign among names in a one-byte code page: the
    // code page's reading of it (Halle Гџ, Tor nВ°2, Piso 1Вє) is UTF-8's
    // echo, no name.
    void signedUtf8NamesBesideCodePageNames()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QString, pageNames);
        QFETCH(QString, utf8Name);
        platform::SetSystemCodePage(codePage);
        QList<QByteArray> list;
        QStringList expected;
        for (const QString &name : pageNames.split(QLatin1Char('|'))) {
            list << Encoded(name, codePage);
            expected << name;
        }
        list.insert(2, utf8Name.toUtf8());
        expected.insert(2, utf8Name);
        QCOMPARE(Names(DeviceList(list, false)), expected);
    }
};

QTEST_GUILESS_MAIN(tst_StoredTextRules)
#include "tst_storedtextrules.moc"
