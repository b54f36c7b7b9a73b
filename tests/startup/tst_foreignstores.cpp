// The ORV3 program itself with the stored files another program (or an older copy on a Chinese system) left: an
// administrator's record with a byte-order mark and a GBK phone number, and a device list in GBK that names no
// encoding. The program logs in by itself, a group is renamed, and SIGTERM's close writes the list.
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

} // namespace

class TestForeignStores : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    QString Path(const QString &relative) const { return m_root.filePath(relative); }

    void WriteFile(const QString &relative, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(Path(relative)).path());
        QFile f(Path(relative));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(content), content.size());
    }

    QByteArray ReadFile(const QString &relative) const
    {
        QFile f(Path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        const QString run = qEnvironmentVariable("ORV3_RUN_DIR");
        QVERIFY(QDir().mkpath(Path(QStringLiteral("bin"))));
        QVERIFY(QFile::copy(QStringLiteral(ORV3_PROGRAM), Path(QStringLiteral("bin/ORV3"))));
        QVERIFY(QFile::copy(run + QStringLiteral("/bin/Archiver3"), Path(QStringLiteral("bin/Archiver3"))));
        QVERIFY(QFile::link(run + QStringLiteral("/bin/SDK"), Path(QStringLiteral("bin/SDK"))));
        QVERIFY(QFile::link(run + QStringLiteral("/Resources"), Path(QStringLiteral("Resources"))));
        QDir().mkpath(Path(QStringLiteral("Language")));
        QVERIFY(QFile::copy(run + QStringLiteral("/Language/English.ini"), Path(QStringLiteral("Language/English.ini"))));
    }

    void gbkNamesSurviveARenameAndTheMarkedRecordLogsIn()
    {
        WriteFile(QStringLiteral("User/Config.ini"),
                  "[Basic]\nTitle=Foreign\nLanguage=English\n[Login]\nUser=admin\nRemeberPW=true\n"
                  "AutoLogin=true\nPW=CBEEECD000105EA6\n");
        const QByteArray record = "\xEF\xBB\xBF<?xml version=\"1.0\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" "
                                  "UserPhone=\"8001 " + kExtension + "\" UserPassword=\"CBEEECD000105EA6\" UserID=\"1\" "
                                  "UserType=\"1\" UserPower=\"255\" />\n";
        WriteFile(QStringLiteral("User/admin/userinfo.xml"), record);
        // Nothing listens on port 1 of the loopback address: the device cannot be reached.
        const QByteArray devices = "<?xml version=\"1.0\" ?>\n<GlobalID ID=\"10\" />\n<DeviceInfo>\n"
                                   "    <Device ID=\"7\" bIp=\"0\" MAC=\"\" DevName=\"" + kGate
                                   + "\" Adress=\"127.0.0.1\" Port=\"1\" UserName=\"admin\" PassWord=\"\" TotalChannel=\"4\" "
                                     "DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"1\" />\n"
                                     "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
                                     "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"" + kFirstFloor
                                   + "\" />\n        <Org ID=\"2\" OrgID=\"0\" OrgName=\"" + kHall
                                   + "\" />\n    </Org>\n</OrgInfo>\n";
        WriteFile(QStringLiteral("User/admin/data.xml"), devices);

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

        // Logged in (the main window renames the group only then).
        QByteArray errors;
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
        QVERIFY2(!errors.contains("damaged"), errors.constData());
        QVERIFY2(!errors.contains("could not be read"), errors.constData());

        // The names as their characters, the rename written, the original kept byte for byte and the user told
        // it was converted.
        const QByteArray written = ReadFile(QStringLiteral("User/admin/data.xml"));
        QVERIFY2(written.contains("OrgName=\"" + QStringLiteral("一楼").toUtf8() + "\""), written.constData());
        QVERIFY2(written.contains("DevName=\"" + QStringLiteral("前门").toUtf8() + "\""), written.constData());
        QVERIFY2(written.contains("OrgName=\"Renamed\""), written.constData());
        const QStringList kept = QDir(Path(QStringLiteral("User/admin"))).entryList({"data.xml.*"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(ReadFile(QStringLiteral("User/admin/") + kept.first()), devices);
        QVERIFY2(errors.contains("converted") || errors.contains("another character encoding"), errors.constData());
        QVERIFY2(errors.contains(kept.first().toUtf8()), errors.constData());
    }
};

QTEST_GUILESS_MAIN(TestForeignStores)
#include "tst_foreignstores.moc"
