// The ORV3 program itself with its unattended device edits (ORV3_DEVICE_EDITS), as a benchmark drives it: a devsim
// camera added as the Devices page adds it logs in and its channel opens in a pane; devices deleted leave the stored
// list; a line that does not read is told and changes nothing.
#include "devsimfixture.h"
#include "terminationrig.h"

#include <QtTest>

#include <csignal>

class TestUnattendedDevices : public QObject, public TerminationRig
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpRunFolder(); }
    void init()
    {
        WriteUserFiles();
        QFile::remove(Path(QStringLiteral("edits.txt")));
        qputenv("ORV3_DEVICE_EDITS", QFile::encodeName(Path(QStringLiteral("edits.txt"))));
    }
    void cleanup() { qunsetenv("ORV3_DEVICE_EDITS"); }

    // Added: logged in, its channel asked for pane 1; then it and the stored device deleted, and the stored list
    // written at the end holds neither.
    void addedCameraOpensThenDeletedDevicesLeave()
    {
        CDevsimFixture sim;
        QVERIFY2(sim.Start(QStringLiteral("[device cam]\nmake = rowan\nkind = IPC\nchannels = 1\n")),
                 qPrintable(sim.Error()));
        QProcess program;
        QByteArray errors;
        if (!StartedWithItsWindow(program, &errors))
            return;
        Edit("add Porch " + sim.DeviceAddress(QStringLiteral("cam")).toUtf8() + ' '
             + QByteArray::number(sim.DevicePort(QStringLiteral("cam"))) + " 0 1 admin - 1\n");
        QVERIFY2(WaitForLine(program, &errors, "unattended: device Porch added as ", StateWait::kMs),
                 errors.constData());
        const QByteArray id =
            QRegularExpression(QStringLiteral("added as (\\d+)")).match(QString::fromUtf8(errors)).captured(1).toUtf8();
        QVERIFY2(!id.isEmpty() && id != "7", errors.constData());
        QVERIFY2(sim.WaitForJournal(QStringLiteral("cam"), QStringLiteral("stream-start 0"), StateWait::kMs),
                 qPrintable(sim.Journal(QStringLiteral("cam")).join(QLatin1Char('\n'))));
        QVERIFY2(WaitForLine(program, &errors, "opened " + id + ":0 in pane 1", StateWait::kMs), errors.constData());
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("edits.txt"))));

        Edit("delete " + id + " 7 99\n");
        QVERIFY2(WaitForLine(program, &errors, "unattended: 2 of 3 devices deleted", StateWait::kMs),
                 errors.constData());
        EndWell(program, &errors);
        const QByteArray stored = ReadFile(QStringLiteral("User/admin/data.xml"));
        QVERIFY2(!stored.contains("DevName=\"Porch\"") && !stored.contains("DevName=\"Away\""), stored.constData());
        QVERIFY2(stored.contains("<DeviceInfo"), stored.constData());
    }

    // A line that does not read: told by its number, never with its words (one may be a password), and the stored
    // device stays.
    void badLinesAreToldAndChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("told");
        QTest::newRow("an add without its pane") << QByteArray("add Porch 127.0.0.1 1 0 1 admin Secr3t-pw\n")
                                                 << QByteArray("unattended: line 1 of the device edits: an add needs 8 "
                                                               "fields, it has 7");
        QTest::newRow("an add without its pane, after a line that reads")
            << QByteArray("delete 99\nadd Porch 127.0.0.1 1 0 1 admin Secr3t-pw\n")
            << QByteArray("unattended: line 2 of the device edits: an add needs 8 fields, it has 7");
        QTest::newRow("a word it does not know") << QByteArray("remove 7\n")
                                                 << QByteArray("unattended: line 1 of the device edits is no edit");
        QTest::newRow("an add misspelt, with its password")
            << QByteArray("ad Porch 127.0.0.1 1 0 1 admin Secr3t-pw 1\n")
            << QByteArray("unattended: line 1 of the device edits is no edit");
        QTest::newRow("a delete of no stored device") << QByteArray("delete 99\n")
                                                      << QByteArray("unattended: 0 of 1 devices deleted");
    }
    void badLinesAreToldAndChangeNothing()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, told);
        QProcess program;
        QByteArray errors;
        if (!StartedWithItsWindow(program, &errors))
            return;
        Edit(line);
        QVERIFY2(WaitForLine(program, &errors, told, StateWait::kMs), errors.constData());
        EndWell(program, &errors);
        QVERIFY2(!errors.contains("Secr3t-pw"), errors.constData());
        const QByteArray stored = ReadFile(QStringLiteral("User/admin/data.xml"));
        QVERIFY2(stored.contains("DevName=\"Away\"") && !stored.contains("DevName=\"Porch\""), stored.constData());
    }

private:
    // The program started, its window up (the rig renames a group once it is).
    bool StartedWithItsWindow(QProcess &program, QByteArray *errors)
    {
        Start(program, Run());
        if (!QTest::currentTestFailed())
            WaitForRenameThenASecond(program, errors);
        return !QTest::currentTestFailed();
    }

    // The edits appear whole: written aside, then renamed.
    void Edit(const QByteArray &lines)
    {
        WriteFile(QStringLiteral("edits.new"), lines);
        QVERIFY(QFile::rename(Path(QStringLiteral("edits.new")), Path(QStringLiteral("edits.txt"))));
    }

    static void EndWell(QProcess &program, QByteArray *errors)
    {
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(StateWait::kMs));
        *errors += program.readAllStandardError();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestUnattendedDevices)
#include "tst_unattendeddevices.moc"
