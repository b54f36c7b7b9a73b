// The ORV3 program itself with its unattended device edits (ORV3_DEVICE_EDITS), as a benchmark drives it: a devsim
// camera added as the Devices page adds it logs in and its channel opens in a pane; devices deleted leave the stored
// list; groups added and devices and groups renamed show in the window's device tree as it tells it, and reach the
// stored list; a line that does not read is told and changes nothing.
#include "devsimfixture.h"
#include "terminationrig.h"

#include <QtTest>

#include <csignal>

// Runs the real program once for each test or data row and steers it from outside: edit lines go
// in through the file that ORV3_DEVICE_EDITS names, and answers come back on standard error, in a
// tree file the program writes and in User/admin/data.xml. A test starts the program, hands over
// edits, waits for the line that answers them and ends the program, and only then reads the stored
// list. The errors buffer gathers the output of the whole run, so a search in it also sees what
// earlier steps caused.
class TestUnattendedDevices : public QObject, public TerminationRig
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpRunFolder(); }
    // Qt Test calls this before each data row too, so a row starts from fresh user files and no
    // leftover edits. The variable has to be set before Start, as a process gets its environment
    // when it is started.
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
        // A failed check inside the helper returns from the helper alone, so the test has to ask
        // for the outcome and leave by itself.
        if (!StartedWithItsWindow(program, &errors))
            return;
        Edit("add Porch " + sim.DeviceAddress(QStringLiteral("cam")).toUtf8() + ' '
             + QByteArray::number(sim.DevicePort(QStringLiteral("cam"))) + " 0 1 admin - 1\n");
        QVERIFY2(WaitForLine(program, &errors, "unattended: device Porch added as ", StateWait::kMs),
                 errors.constData());
        const QByteArray id =
            QRegularExpression(QStringLiteral("added as (\\d+)")).match(QString::fromUtf8(errors)).captured(1).toUtf8();
        // 7 is the id of the stored device Away; a new device under the same id would make the
        // delete below prove nothing. An empty id means the pattern found no digits.
        QVERIFY2(!id.isEmpty() && id != "7", errors.constData());
        // Two views of one opening: the camera's journal shows that the stream request reached it,
        // the program's line below shows which pane took the channel.
        QVERIFY2(sim.WaitForJournal(QStringLiteral("cam"), QStringLiteral("stream-start 0"), StateWait::kMs),
                 qPrintable(sim.Journal(QStringLiteral("cam")).join(QLatin1Char('\n'))));
        QVERIFY2(WaitForLine(program, &errors, "opened " + id + ":0 in pane 1", StateWait::kMs), errors.constData());
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("edits.txt"))));

        // 99 is no device's id: it counts among the three asked for but not among the two deleted,
        // and does not keep the others from going.
        Edit("delete " + id + " 7 99\n");
        QVERIFY2(WaitForLine(program, &errors, "unattended: 2 of 3 devices deleted", StateWait::kMs),
                 errors.constData());
        EndWell(program, &errors);
        const QByteArray stored = ReadFile(QStringLiteral("User/admin/data.xml"));
        QVERIFY2(!stored.contains("DevName=\"Porch\"") && !stored.contains("DevName=\"Away\""), stored.constData());
        // Empty text would pass the check above, so this one makes sure that a device list was
        // really read.
        QVERIFY2(stored.contains("<DeviceInfo"), stored.constData());
    }

    // Each step's edits, then the tree the window shows (as "tell" writes it), then the stored list at the end. A
    // step's "%g" stands for the group the step before added.
    void editsShowInTheTreeAndReachTheList_data()
    {
        // After step i the test waits for told.at(i), so told needs at least as many entries as
        // steps. The tree and stored columns hold what is expected once the last step is done.
        QTest::addColumn<QByteArrayList>("steps");
        QTest::addColumn<QByteArrayList>("told");
        QTest::addColumn<QByteArrayList>("tree");
        QTest::addColumn<QByteArrayList>("stored");
        // A tree line is the kind, the name of the group above and the item's own name, parted by
        // tabs; Root has nothing above it, hence its two tabs in a row. Renaming group 1 changes
        // two lines, its own and that of the device in it.
        QTest::newRow("a group renamed")
            << QByteArrayList{"rename-group 1 South\n"} << QByteArrayList{"unattended: group 1 renamed"}
            << QByteArrayList{"group\t\tRoot", "group\tRoot\tSouth", "device\tSouth\tAway"}
            << QByteArrayList{"OrgName=\"South\"", "DevName=\"Away\""};
        QTest::newRow("a device renamed, then its group")
            << QByteArrayList{"rename 7 Porch\nrename-group 1 South\n"}
            << QByteArrayList{"unattended: device 7 renamed", "unattended: group 1 renamed"}
            << QByteArrayList{"group\t\tRoot", "group\tRoot\tSouth", "device\tSouth\tPorch"}
            << QByteArrayList{"OrgName=\"South\"", "DevName=\"Porch\""};
        QTest::newRow("a group added, a device added into it")
            << QByteArrayList{"group East 0\nrename-group 1 South\n", "add Gate 127.0.0.1 2 0 %g admin - 0\n"}
            << QByteArrayList{"unattended: group East added as ", "unattended: device Gate added as "}
            << QByteArrayList{"group\t\tRoot", "group\tRoot\tSouth", "device\tSouth\tAway", "group\tRoot\tEast",
                              "device\tEast\tGate"}
            << QByteArrayList{"OrgName=\"East\"", "DevName=\"Gate\"", "DevName=\"Away\""};
    }
    void editsShowInTheTreeAndReachTheList()
    {
        QFETCH(QByteArrayList, steps);
        QFETCH(QByteArrayList, told);
        QFETCH(QByteArrayList, tree);
        QFETCH(QByteArrayList, stored);
        QProcess program;
        QByteArray errors;
        if (!StartedWithItsWindow(program, &errors))
            return;
        QByteArray group;
        for (int i = 0; i < steps.size(); ++i) {
            // A copy, since replace changes the bytes in place. In the first step group is still
            // empty, so %g is of use only in a later one.
            QByteArray lines = steps.at(i);
            Edit(lines.replace("%g", group));
            QVERIFY2(WaitForLine(program, &errors, told.at(i), StateWait::kMs), errors.constData());
            // The pattern runs over all output so far and takes the first match, so after several
            // added groups it would still give the first. Without a match group becomes empty.
            group = QRegularExpression(QStringLiteral("group \\S+ added as (\\d+)"))
                        .match(QString::fromUtf8(errors))
                        .captured(1)
                        .toUtf8();
        }
        const QString treeFile = Path(QStringLiteral("tree.txt"));
        // The wait below looks only for the file's existence, so one left by an earlier row would
        // be taken for this row's answer.
        QFile::remove(treeFile);
        Edit("tell " + QFile::encodeName(treeFile) + '\n');
        QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(treeFile); }, StateWait::kMs), errors.constData());
        const QByteArray shown = ReadFile(QStringLiteral("tree.txt"));
        QList<QByteArray> lines = shown.split('\n');
        lines.removeAll(QByteArray());
        // Compared as sets: the order of the lines does not matter, and a line told twice counts
        // once.
        QCOMPARE(QSet<QByteArray>(lines.begin(), lines.end()), QSet<QByteArray>(tree.begin(), tree.end()));
        EndWell(program, &errors);
        const QByteArray list = ReadFile(QStringLiteral("User/admin/data.xml"));
        for (const QByteArray &name : stored)
            QVERIFY2(list.contains(name), list.constData());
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
        // All eight fields are there but the word is unknown; the password on such a line must
        // stay out of the message too.
        QTest::newRow("an add misspelt, with its password")
            << QByteArray("ad Porch 127.0.0.1 1 0 1 admin Secr3t-pw 1\n")
            << QByteArray("unattended: line 1 of the device edits is no edit");
        QTest::newRow("a delete of no stored device") << QByteArray("delete 99\n")
                                                      << QByteArray("unattended: 0 of 1 devices deleted");
        QTest::newRow("a rename without its name") << QByteArray("rename 7\n")
                                                   << QByteArray("unattended: line 1 of the device edits: a rename "
                                                                 "needs 2 fields, it has 1");
        QTest::newRow("a rename of no stored device") << QByteArray("rename 99 Porch\n")
                                                      << QByteArray("unattended: device 99 not renamed");
        QTest::newRow("a group rename of no stored group") << QByteArray("rename-group 99 South\n")
                                                           << QByteArray("unattended: group 99 not renamed");
        QTest::newRow("a group whose name is in use") << QByteArray("group Root 0\n")
                                                      << QByteArray("unattended: group Root not added");
        QTest::newRow("a tell without its file") << QByteArray("tell\n")
                                                 << QByteArray("unattended: line 1 of the device edits: a tell needs 1 "
                                                               "field, it has 0");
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
        // Both rig calls report a failure through Qt Test's state, not through a result. After a
        // failed start there is no window to wait for, so the wait is skipped.
        Start(program, Run());
        if (!QTest::currentTestFailed())
            WaitForRenameThenASecond(program, errors);
        return !QTest::currentTestFailed();
    }

    // The edits appear whole: written aside, then renamed, once the program has taken the last.
    void Edit(const QByteArray &lines)
    {
        // QFile::rename does not replace an existing file, so edits not yet taken would make the
        // rename below fail.
        QVERIFY(QTest::qWaitFor([this] { return !QFileInfo::exists(Path(QStringLiteral("edits.txt"))); },
                                StateWait::kMs));
        WriteFile(QStringLiteral("edits.new"), lines);
        QVERIFY(QFile::rename(Path(QStringLiteral("edits.new")), Path(QStringLiteral("edits.txt"))));
    }

    static void EndWell(QProcess &program, QByteArray *errors)
    {
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(StateWait::kMs));
        *errors += program.readAllStandardError();
        // The status is checked first, as an exit code means nothing after a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestUnattendedDevices)
#include "tst_unattendeddevices.moc"
