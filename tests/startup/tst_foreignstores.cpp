// The ORV3 program itself with the stored files another program (or an older copy on a Chinese system) left: an
// administrator's record with a byte-order mark and a GBK phone number, or saved by a text editor as "Unicode", and
// a device list in GBK that names no encoding, or in UTF-8 with names in other encodings. The program logs in by
// itself, a group is renamed, and SIGTERM's close writes the list.
#include "../widetext.h"
#include "terminationrig.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// GBK: 一楼 (whose bytes are also valid UTF-8), 大厅, 前门, 分机.
const QByteArray kFirstFloor = QByteArray::fromHex("d2bbc2a5");
const QByteArray kHall = QByteArray::fromHex("b4f3ccfc");
const QByteArray kGate = QByteArray::fromHex("c7b0c3c5");
const QByteArray kExtension = QByteArray::fromHex("b7d6bbfa");
// GBK 東門, both trail bytes ASCII ("|", "T").
const QByteArray kEastGate = QByteArray::fromHex("967ce954");

QByteArray Record(const QByteArray &phone)
{
    return "<Userinfo UserName=\"admin\" PicturePath=\"\" UserPhone=\"8001 " + phone
           + "\" UserPassword=\"CBEEECD000105EA6\" UserID=\"1\" UserType=\"1\" UserPower=\"255\" />\n";
}

// A device list: one device (nothing listens on port 1 of the loopback address: it cannot be reached) in group 1,
// and groups 1 to 3.
QByteArray Devices(const QByteArray &head, const QByteArray &device, const QByteArray &first, const QByteArray &second,
                   const QByteArray &third)
{
    return head + "<GlobalID ID=\"10\" />\n<DeviceInfo>\n    <Device ID=\"7\" bIp=\"0\" MAC=\"\" DevName=\"" + device
           + "\" Adress=\"127.0.0.1\" Port=\"1\" UserName=\"admin\" PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" "
             "AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"1\" />\n</DeviceInfo>\n<OrgInfo>\n"
             "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n        <Org ID=\"1\" OrgID=\"0\" OrgName=\"" + first
           + "\" />\n        <Org ID=\"2\" OrgID=\"0\" OrgName=\"" + second + "\" />\n        <Org ID=\"3\" OrgID=\"0\" "
             "OrgName=\"" + third + "\" />\n    </Org>\n</OrgInfo>\n";
}

// A device list of one device and a group for each name (group 2 is "Hall", which the program renames).
QByteArray GroupList(const QByteArray &head, const QByteArray &device, const QByteArrayList &names)
{
    QByteArray list = head + "<GlobalID ID=\"100\" />\n<DeviceInfo>\n    <Device ID=\"7\" bIp=\"0\" MAC=\"\" DevName=\""
                      + device
                      + "\" Adress=\"127.0.0.1\" Port=\"1\" UserName=\"admin\" PassWord=\"\" TotalChannel=\"4\" "
                        "DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"1\" />\n</DeviceInfo>\n"
                        "<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n";
    QByteArrayList groups = names;
    groups.insert(qMin(1, groups.size()), "Hall");
    for (int i = 0; i < groups.size(); ++i)
        list += "        <Org ID=\"" + QByteArray::number(i + 1) + "\" OrgID=\"0\" OrgName=\"" + groups.at(i) + "\" />\n";
    return list + "    </Org>\n</OrgInfo>\n";
}

// Real German and French names of a list written on a western system, in CP1252, and as many written later in
// UTF-8 with the signs ° and º, which are no letter either way.
const char kCp1252Names[] = "Entrée Nord|Sortie Sud|Façade Est|Côté Cour|Cour d'honneur|Bâtiment A|Hôtel de Ville|Château|"
                            "Forêt|Église Saint-Pierre|Allée des Tilleuls|Caméra Parking|Réception|Escalier B|Étage 2|"
                            "Salle de réunion|Quai n°3|Porte n°7|Garage Nº 2|1º Piso|Küche|Büro Müller|Tür 4|Gärten|"
                            "Größe|Straße 12|Außentor|Brücke Süd|Fußweg";
const char kUtf8Names[] = "Ausgang Straße n°85|Eingang Hauptstraße n°12|Tor Nº 3|Büro n°4|Küche 2º|Lager n°17|Hof Nº 1|"
                          "Garage Süd n°2|Brücke n°9|Gebäude Nº 5|Halle 3º|Keller n°1|Dachboden Nº 2|Außentor n°6|"
                          "Fußweg n°11|Entrée n°4|Sortie Nº 2|Allée n°8|Bâtiment Nº 7|Porte 3º|Hôtel n°1|Cour n°5|"
                          "Escalier Nº 3|Étage 2º|Salle n°12|Parking n°3|Quai Nº 4|Gare n°1|Château n°2|Forêt Nº 9|"
                          "Caméra n°14";

} // namespace

class TestForeignStores : public QObject, public TerminationRig
{
    Q_OBJECT

private slots:
    void initTestCase() { CopyProgram(); }

    void foreignNamesSurviveARenameAndTheRecordLogsIn_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("devices");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("notices"); // what the user is told
        QTest::addColumn<QByteArray>("basic"); // more lines of Config.ini's [Basic]
        const QByteArray utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
        const QByteArray wide = "<?xml version=\"1.0\" encoding=\"UTF-16\" ?>\n";
        const QByteArray lobby = QStringLiteral("一楼大厅东侧").toUtf8();
        const QByteArray camera = QStringLiteral("前门摄像机").toUtf8();
        QTest::newRow("a marked GBK record, an undeclared GBK list")
            << "\xEF\xBB\xBF<?xml version=\"1.0\" ?>\n" + Record(kExtension)
            << Devices("<?xml version=\"1.0\" ?>\n", kGate, kFirstFloor, kHall, "Yard")
            << QStringList{"DevName=\"前门\"", "OrgName=\"一楼\"", "OrgName=\"Yard\""} << "cp936"
            << QStringList{"another character encoding (CP936)"} << QByteArray();
        // Saved as "Unicode" by a text editor; names in UTF-8 beside GBK with ASCII trail bytes and latin-1, which
        // the GBK code page reads as it can.
        QTest::newRow("a UTF-16 LE record, a UTF-8 list with GBK and latin-1 names")
            << WideText(wide + Record(QStringLiteral("分机").toUtf8()), "UTF-16LE")
            << Devices(utf8, camera, kEastGate, lobby, "M\xFCller")
            << QStringList{"DevName=\"前门摄像机\"", "OrgName=\"東門\"", "OrgName=\"M黮ler\""} << "cp936"
            << QStringList{"another character encoding (CP936)"} << QByteArray();
        // UTF-8 right after a GBK character whose second byte is ASCII is UTF-8 still.
        QTest::newRow("a UTF-8 list with GBK right before a UTF-8 name")
            << WideText(wide + Record(QStringLiteral("分机").toUtf8()), "UTF-16LE")
            << Devices(utf8, kEastGate + QStringLiteral("摄像机").toUtf8(), QStringLiteral("一楼大厅").toUtf8(), "Hall",
                       QStringLiteral("前门").toUtf8())
            << QStringList{"DevName=\"東門摄像机\"", "OrgName=\"一楼大厅\"", "OrgName=\"前门\""} << "cp936"
            << QStringList{"another character encoding (CP936)"} << QByteArray();
        // Written on a western system: the settings name its code page.
        QTest::newRow("a latin-1 list, the code page CP1252 by the settings")
            << WideText(wide + Record(QStringLiteral("分机").toUtf8()), "UTF-16LE")
            << Devices(utf8, "Cam\xE9ra entr\xE9" "e", "Entr\xE9" "e", "Hall", "C\xF4t\xE9 cour")
            << QStringList{"DevName=\"Caméra entrée\"", "OrgName=\"Entrée\"", "OrgName=\"Côté cour\""} << "cp1252"
            << QStringList{"another character encoding (CP1252)"} << QByteArray("CodePage=CP1252\n");
        // A code page the program cannot read text in: CP936 is, and the user is told so.
        QTest::newRow("an undeclared GBK list, a code page nobody knows by the settings")
            << Record("1") << Devices("<?xml version=\"1.0\" ?>\n", kGate, kFirstFloor, kHall, "Yard")
            << QStringList{"DevName=\"前门\"", "OrgName=\"一楼\"", "OrgName=\"Yard\""} << "cp936"
            << QStringList{"another character encoding (CP936)", "Basic/CodePage", "X-NONE"}
            << QByteArray("CodePage=X-NONE\n");
        // Code-page names whose bytes are well-formed UTF-8 as well: read as the names they are (as UTF-8 医院
        // is ҽԺ, 前台一 ǰ̨һ, Big5 小羅 beside UTF-8 小ù), in a list the settings' code page wrote.
        const QByteArray undeclared = "<?xml version=\"1.0\" ?>\n";
        const QStringList gbk{"another character encoding (CP936)"};
        QTest::newRow("an undeclared GBK list whose only name beyond ASCII is 医院")
            << Record("1") << Devices(undeclared, "Gate", QByteArray::fromHex("d2bdd4ba"), "Hall", "Yard")
            << QStringList{"OrgName=\"医院\"", "DevName=\"Gate\""} << "cp936" << gbk << QByteArray();
        QTest::newRow("GBK 前台一 and 围墙一 beside other GBK names")
            << Record("1")
            << Devices(undeclared, QByteArray::fromHex("c7b0cca8d2bb"), QByteArray::fromHex("cea7c7bdd2bb"), "Hall",
                       kHall)
            << QStringList{"DevName=\"前台一\"", "OrgName=\"围墙一\"", "OrgName=\"大厅\""} << "cp936" << gbk
            << QByteArray();
        QTest::newRow("Big5 小羅 beside Zoë, Müller and José, the code page CP950 by the settings")
            << Record("1")
            << Devices(utf8, QStringLiteral("Zoë").toUtf8(), QByteArray::fromHex("a470c3b9"), "Hall",
                       QStringLiteral("Müller José").toUtf8())
            << QStringList{"DevName=\"Zoë\"", "OrgName=\"小羅\"", "OrgName=\"Müller José\""} << "cp950"
            << QStringList{"another character encoding (CP950)"} << QByteArray("CodePage=CP950\n");
        // Random letters of each code page that read as UTF-8 too.
        const struct
        {
            const char *codePage;
            const char *hex[3];
            const char *names[3];
        } random[] = {
            {"CP936", {"d4bac3bbbbca91ec", "c3bcd4bbd2a1c97e", "885dd9aadf85d593"}, {"院没皇戩", "眉曰摇蓗", "圿侏邊論"}},
            {"CP950", {"e6ddafa9d6adcdad", "a5dbd2b1d9bcdbab", "dfb8cbb2d8b3"}, {"篊祟眴肣", "石珣椇菻", "葚侘堻"}},
            {"CP932", {"eec294dc9bcc96e5", "eeaf83ca9be297a2", "95cb93c593c89498"}, {"錂妃嵶門", "鉧μ帚里", "瞥毒栃曝"}},
            {"CP949", {"c6c89bdd98cdbe91", "944ee8b59ee88591", "9fda87e9c49fddb8"}, {"팔쎶샧풌", "봏壅욆뀘", "읶뉔휓賻"}},
        };
        for (const auto &list : random) {
            const QByteArray page(list.codePage);
            QTest::newRow(qPrintable("random names in " + page))
                << Record("1")
                << Devices(undeclared, QByteArray::fromHex(list.hex[0]), QByteArray::fromHex(list.hex[1]), "Hall",
                           QByteArray::fromHex(list.hex[2]))
                << QStringList{"DevName=\"" + QString::fromUtf8(list.names[0]) + "\"",
                               "OrgName=\"" + QString::fromUtf8(list.names[1]) + "\"",
                               "OrgName=\"" + QString::fromUtf8(list.names[2]) + "\""}
                << QString::fromLatin1(page.toLower())
                << QStringList{"another character encoding (" + QString::fromLatin1(page) + ")"}
                << "CodePage=" + page + "\n";
        }
        // Real words in UTF-8 stay as they are: nothing read otherwise, nothing kept.
        QTest::newRow("an undeclared UTF-8 list of words")
            << Record("1")
            << Devices(undeclared, QStringLiteral("前门摄像机").toUtf8(), QStringLiteral("Café").toUtf8(), "Hall",
                       QStringLiteral("Москва 東京").toUtf8())
            << QStringList{"DevName=\"前门摄像机\"", "OrgName=\"Café\"", "OrgName=\"Москва 東京\""} << QString()
            << QStringList() << QByteArray();
        // A value is read in one encoding, judged on the whole of it: UTF-8 names with ß and ° (which is no letter
        // either way) read whole as UTF-8 beside CP1252 ones, never ß as UTF-8 and ° in the code page.
        {
            const QStringList page = QString::fromUtf8(kCp1252Names).split('|');
            const QStringList utf8Names = QString::fromUtf8(kUtf8Names).split('|');
            QByteArrayList bytes;
            QStringList expected;
            for (int i = 0; i < qMax(page.size(), utf8Names.size()); ++i) {
                if (i < utf8Names.size()) {
                    bytes << utf8Names.at(i).toUtf8();
                    expected << "OrgName=\"" + utf8Names.at(i) + "\"";
                }
                if (i < page.size()) {
                    bytes << page.at(i).toLatin1(); // CP1252 writes these letters and signs as latin-1 does
                    expected << "OrgName=\"" + QString(page.at(i)).replace('\'', QStringLiteral("&apos;")) + "\"";
                }
            }
            QTest::newRow("a CP1252 list of 29 names and 31 in UTF-8 with ° and º")
                << Record("1") << GroupList(undeclared, "Gate", bytes) << expected << "cp1252"
                << QStringList{"another character encoding (CP1252)"} << QByteArray("CodePage=CP1252\n");
        }
        // ASCII names and one UTF-8 name of one letter (a block's, a gate's) under a one-byte code page: nothing
        // else in the file leans either way, and the code page would spell the letter as two of its own: the name
        // is read as written.
        const struct
        {
            const char *codePage;
            const char *letter;
        } oneLetter[] = {{"CP1251", "东"}, {"CP1251", "Я"}, {"CP1252", "Ü"}, {"CP1252", "东"}};
        // Under a double-byte code page the same bytes are one letter of it too (UTF-8 Я is GBK 携): an old file
        // that holds nothing else beyond ASCII reads as the old program wrote it. (The program's own save of Я
        // reads as Я by its mark.)
        for (const auto &one : {std::make_pair("Я", "携"), std::make_pair("É", "脡")}) {
            QTest::newRow(qPrintable(QStringLiteral("ASCII names and GBK %1 (UTF-8 %2) under CP936")
                                         .arg(QString::fromUtf8(one.second), QString::fromUtf8(one.first))))
                << Record("1") << GroupList(undeclared, "Gate", {"Lobby", "Yard", one.first, "Door 2"})
                << QStringList{"OrgName=\"" + QString::fromUtf8(one.second) + "\"", "OrgName=\"Yard\""} << "cp936"
                << QStringList{"another character encoding (CP936)"} << QByteArray("CodePage=CP936\n");
        }
        for (const auto &one : oneLetter) {
            QTest::newRow(qPrintable(QStringLiteral("ASCII names and %1 in UTF-8 under %2").arg(QString::fromUtf8(one.letter), one.codePage)))
                << Record("1") << GroupList(undeclared, "Gate", {"Lobby", "Yard", one.letter, "Door 2"})
                << QStringList{"OrgName=\"" + QString::fromUtf8(one.letter) + "\"", "OrgName=\"Yard\""} << QString()
                << QStringList() << "CodePage=" + QByteArray(one.codePage) + "\n";
        }
        // The program's own save of a CP1252 list whose name lost a letter (hÃˆÙ read as h, È and U+FFFD) reads back
        // as it wrote it: not converted again, no second copy kept.
        QTest::newRow("the program's own save of a name that lost a letter, under CP1252")
            << Record("1") << GroupList(utf8, "Gate", {"Lobby", QStringLiteral("h\u00C8\uFFFD").toUtf8(), "Yard"})
            << QStringList{QStringLiteral("OrgName=\"h\u00C8\uFFFD\""), "OrgName=\"Yard\""} << QString() << QStringList()
            << QByteArray("CodePage=CP1252\n");
        // One long device name of Shift-JIS characters whose trail byte is ASCII, each followed by bytes that are
        // UTF-8 too: read in the code page in time linear in its size (a reading that judges each from the
        // name's start took minutes for 24 KB).
        QTest::newRow("a 96 KB device name of Shift-JIS 83 5c c3 a9 c3 a9, repeated, under CP932")
            << Record("1") << GroupList(undeclared, QByteArray::fromHex("835cc3a9c3a9").repeated(16384), {"Lobby", "Yard"})
            << QStringList{"DevName=\"" + QStringLiteral("ソ\uFF83\uFF69\uFF83\uFF69").repeated(8), "OrgName=\"Yard\""}
            << "cp932" << QStringList{"another character encoding (CP932)"} << QByteArray("CodePage=CP932\n");
        // A latin-1 name's last byte taken for a character cut short: only the original holds it.
        QTest::newRow("a UTF-16 BE record, a UTF-8 list with a latin-1 name")
            << WideText(wide + Record(QStringLiteral("分机").toUtf8()), "UTF-16BE")
            << Devices(utf8, camera, lobby, QStringLiteral("二楼走廊西侧").toUtf8(), "Caf\xE9")
            << QStringList{"DevName=\"前门摄像机\"", "OrgName=\"" + QString::fromUtf8(lobby) + "\"", "OrgName=\"Caf\uFFFD\""}
            << "utf-8" << QStringList{"not text in any encoding"} << QByteArray();
    }

    void foreignNamesSurviveARenameAndTheRecordLogsIn()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, devices);
        QFETCH(QStringList, names);
        QFETCH(QString, kind);
        QFETCH(QStringList, notices);
        QFETCH(QByteArray, basic);
        QDir(Path(QStringLiteral("User"))).removeRecursively();
        WriteFile(QStringLiteral("User/Config.ini"),
                  "[Basic]\nTitle=Foreign\nLanguage=English\n" + basic + "[Login]\nUser=admin\nRemeberPW=true\n"
                  "AutoLogin=true\nPW=CBEEECD000105EA6\n");
        WriteFile(QStringLiteral("User/admin/userinfo.xml"), record);
        WriteFile(QStringLiteral("User/admin/data.xml"), devices);
        QByteArray errors;
        RunUntilGroupRenamed(&errors);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!errors.contains("damaged"), errors.constData());
        QVERIFY2(!errors.contains("could not be read"), errors.constData());

        // The names as their characters, the rename written, the original kept byte for byte and the user told
        // how it was read; the record, unchanged, stays as it was.
        const QByteArray written = ReadFile(QStringLiteral("User/admin/data.xml"));
        for (const QString &name : names)
            QVERIFY2(written.contains(name.toUtf8()), written.constData());
        QVERIFY2(written.contains("OrgName=\"Renamed\""), written.constData());
        const QStringList kept = QDir(Path(QStringLiteral("User/admin"))).entryList({"data.xml.*"}, QDir::Files);
        if (kind.isEmpty()) {
            // Read as it is: nothing kept, nobody told.
            QVERIFY2(kept.isEmpty(), qPrintable(kept.join(' ')));
            QVERIFY2(!errors.contains("another character encoding"), errors.constData());
            QCOMPARE(ReadFile(QStringLiteral("User/admin/userinfo.xml")), record);
            return;
        }
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept.first().startsWith("data.xml." + kind + "-"), qPrintable(kept.first()));
        QCOMPARE(ReadFile(QStringLiteral("User/admin/") + kept.first()), devices);
        for (const QString &notice : notices)
            QVERIFY2(errors.contains(notice.toUtf8()), errors.constData());
        QVERIFY2(errors.contains(kept.first().toUtf8()), errors.constData());
        QCOMPARE(ReadFile(QStringLiteral("User/admin/userinfo.xml")), record);
    }

    // A Config.ini with a quote another editor left open in the title, and the temporary copies a kill during a
    // save of it left beside it and the user's: the program logs in by itself (the login keys after the title
    // read as keys), with no word of a file that cannot be read (it reads), and the copies are gone. Nothing
    // written, the file stays as it was (System -> OK keeps it by copy: the system page's tests).
    void strayQuoteLogsInAndStrayCopiesGo()
    {
        QDir(Path(QStringLiteral("User"))).removeRecursively();
        const QByteArray config = "[Basic]\nTitle=Lobby 5\" monitor\nLanguage=English\n[Login]\nUser=admin\n"
                                  "RemeberPW=true\nAutoLogin=true\nPW=CBEEECD000105EA6\n[UIStyle]\nOEMType=OEM_Tavor\n";
        WriteFile(QStringLiteral("User/Config.ini"), config);
        WriteFile(QStringLiteral("User/admin/userinfo.xml"), Record("1"));
        WriteFile(QStringLiteral("User/admin/data.xml"), Devices("", "Gate", "Hall", "Yard", "Lobby"));
        const QStringList stray{"User/Config.ini.tmp-Ab12Cd", "User/Config.ini.tmp-Ab12Cd.lock",
                                "User/Config.ini.tmp-Xy34Zw", "User/admin/Config.ini.tmp-Qq56Rr"};
        for (const QString &name : stray)
            WriteFile(name, config);
        WriteFile(QStringLiteral("User/Config.ini.backup"), config);
        QByteArray errors;
        RunUntilGroupRenamed(&errors);
        if (QTest::currentTestFailed())
            return;
        for (const QString &name : stray)
            QVERIFY2(!QFileInfo::exists(Path(name)), qPrintable(name));
        QCOMPARE(ReadFile(QStringLiteral("User/Config.ini.backup")), config);
        QCOMPARE(ReadFile(QStringLiteral("User/Config.ini")), config);
        QVERIFY2(!errors.contains("cannot be read"), errors.constData());
        QVERIFY2(!errors.contains("could not be read"), errors.constData());
    }

private:
    // Starts the program in the run folder's copy, waits until it has logged in by itself (the main window renames
    // group 2 only then), ends it with SIGTERM and checks that it ended well. What it wrote to its error output
    // goes to *errors.
    void RunUntilGroupRenamed(QByteArray *errorsOut)
    {
        QByteArray &errors = *errorsOut;
        QProcess program;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.insert(QStringLiteral("ORV3_TIPS_AUTOCLOSE"), QStringLiteral("1"));
        e.insert(QStringLiteral("ORV3_BACKUP_PORT"), QStringLiteral("0"));
        e.remove(QStringLiteral("ARCHIVER3_PORT"));
        e.insert(QStringLiteral("ARCHIVER3_LOG"), Path(QStringLiteral("journal.txt")));
        e.insert(QStringLiteral("ORV3_RENAME_GROUP"), QStringLiteral("1500,2,Renamed"));
        program.setProcessEnvironment(e);
        program.setWorkingDirectory(Path(QStringLiteral("bin")));
        program.start(Path(QStringLiteral("bin/ORV3")), QStringList());
        QVERIFY(program.waitForStarted(10000));

        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.contains("unattended: group 2 renamed") || program.state() == QProcess::NotRunning;
                     },
                     60000),
                 errors.constData());
        QVERIFY2(errors.contains("unattended: group 2 renamed"), errors.constData());
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(60000));
        errors += program.readAllStandardError();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestForeignStores)
#include "tst_foreignstores.moc"
