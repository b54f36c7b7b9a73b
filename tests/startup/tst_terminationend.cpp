// The ORV3 program's end (its close, its last step, a log-out) with termination signals coming while it runs; the end
// of a large site against a small one's; the end with an adapter whose login never returns.
#include "terminationrig.h"

namespace {

// What a large site's end may take beyond a small one's on the same machine in the same run, besides a share of its
// device list's write, on an idle machine (stretched as the machine stretches a busy loop).
constexpr qint64 kLargeEndMarginMs = 1000;
// The two large sites, the larger with thirty-two times the devices: far enough apart that a write growing with the
// devices and one growing with their square are told apart on any machine.
constexpr int kLargeSites[2] = {2500, 80000};
// How many times the processor time the larger site's device list write may take of the smaller's. A write that
// grows as the devices do takes 27 to 46 times on an idle machine (a fixed part weighs at the smaller site; the larger
// list leaves the caches and takes fresh memory, whose pages the system fills for the writing thread, a part that
// varies with the machine's memory); one that visits every device for each device takes about a thousand times
// (over three hundred with a linear part of two thirds at the smaller site).
constexpr double kLargerSiteWriteAtMost = 128;
// Besides that, a write of a few milliseconds of processor time may be counted a tick or two apart.
constexpr qint64 kWriteJitterMs = 100;
// The hub's bound for its threads at a close: an end that gives up on one takes that much longer than one that
// does not, and not more.
constexpr qint64 kHubStopBoundMs = 2000;

} // namespace

class TestTerminationEnd : public QObject, public TerminationRig
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpRunFolder(); }
    void init() { WriteUserFiles(); }

    // The window closed without a signal (the user's close), and the signals come while main's last step stops the
    // program's threads: they are absorbed, that step runs to its end and the program ends as it would have.
    void signalDuringTheEndStep_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second"); // 0: none
        QTest::newRow("SIGTERM") << int(SIGTERM) << 0;
        QTest::newRow("SIGINT") << int(SIGINT) << 0;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 0;
        QTest::newRow("SIGTERM and SIGHUP at once") << int(SIGTERM) << int(SIGHUP);
    }

    void signalDuringTheEndStep()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QProcess program;
        Run run;
        run.quitAfter = QStringLiteral("2500,0");
        run.endPauseMs = 2000;
        Start(program, run);
        QByteArray errors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.contains("program end: stopping the program's threads");
                     },
                     60000),
                 errors.right(2000).constData());
        ::kill(pid_t(program.processId()), first);
        if (second)
            ::kill(pid_t(program.processId()), second);
        QVERIFY(program.waitForFinished(60000));
        CheckClosedAndSaved(program, &errors);
        // Two at once arrive in the system's order: either may be the first.
        const QByteArray seen = second ? QByteArray(" while the program ends, 1 more absorbed")
                                       : "signal " + QByteArray::number(first) + " while the program ends, 0 more absorbed";
        QVERIFY2(errors.contains(seen), errors.mid(errors.indexOf("program end:")).left(1500).constData());
        CheckNothingLeft();
    }

    // A signal during a log-out (here while its close waits for the backup program) ends the program: no new copy
    // starts and logs in again.
    void signalDuringLogOutStartsNoNewCopy()
    {
        QProcess program;
        Run run;
        run.quitAfter = QStringLiteral("2500,773");
        run.backupIgnoresQuit = true;
        Start(program, run);
        QByteArray errors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.contains("ORV3.0----CloseForSessionEnd");
                     },
                     60000),
                 errors.right(2000).constData());
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(60000));
        errors += program.readAllStandardError();
        const int restarted = errors.indexOf("restarted pid ");
        const qint64 newCopy = restarted < 0 ? 0 : errors.mid(restarted + 14).split('\n').first().trimmed().toLongLong();
        if (newCopy > 0)
            ::kill(pid_t(newCopy), SIGKILL);
        QVERIFY2(restarted < 0, errors.right(1500).constData());
        QVERIFY2(errors.contains("log-out ended by termination signal 15: no new copy"), errors.right(1500).constData());
        CheckClosedAndSaved(program, &errors);
        CheckNothingLeft();
    }

    // A signal after main's last step, right before the process ends, is absorbed: the program ends as it would
    // have, with the close's code.
    void signalAfterTheEndStep_data()
    {
        QTest::addColumn<QString>("quitAfter");
        QTest::addColumn<int>("code");
        QTest::newRow("after a close") << QStringLiteral("2500,0") << 0;
        // A log-out's new copy was started before: it is not this test's and is ended at once.
        QTest::newRow("after a log-out") << QStringLiteral("2500,773") << (773 & 0xff);
    }

    void signalAfterTheEndStep()
    {
        QFETCH(QString, quitAfter);
        QFETCH(int, code);
        QProcess program;
        Run run;
        run.quitAfter = quitAfter;
        run.appEndPauseMs = 2000;
        Start(program, run);
        QByteArray errors;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.contains("the process ends");
                     },
                     60000),
                 errors.right(2000).constData());
        const int endStep = errors.indexOf("threads left at the end: ");
        QVERIFY2(endStep >= 0 && endStep < errors.indexOf("the process ends"), errors.right(2000).constData());
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(60000));
        errors += program.readAllStandardError();
        const int restarted = errors.indexOf("restarted pid ");
        if (restarted >= 0)
            ::kill(pid_t(errors.mid(restarted + 14).split('\n').first().trimmed().toLongLong()), SIGKILL);
        QCOMPARE(restarted >= 0, code != 0);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), code);
        CheckNothingLeft();
    }

    // A site of many devices in one group, a group renamed just before the signal: its end (every save written, the
    // threads stopped) takes no longer than a site of 10 devices' end, measured beside it, besides the write of the
    // device list itself (the one step that must visit every device; the program tells its time) and a margin that
    // grows with that write and with the machine's load (the process's own end frees memory that grows with the
    // devices, as slowly as the machine is loaded). The trees and models, whose teardown visits every device, are
    // left to the process's end. The start's login queue tells the window of every device it could not log in:
    // those lines must not hold the signal's close. Each end takes no longer than its own work explains (EndWork),
    // the list's write besides. The write itself grows as the devices do: thirty-two times the devices take less
    // than kLargerSiteWriteAtMost times the processor time (a write that visits every device for each device takes
    // about a thousand times as long).
    void largeSiteEndsAsSoonAsASmallOne()
    {
        qint64 smallSave = 0;
        const qint64 small = EndAfterRename(10, &smallSave);
        if (QTest::currentTestFailed())
            return;
        qint64 ended[2] = {}, saved[2] = {}, savedCpu[2] = {}, savedSystem[2] = {};
        QByteArray endLines[2];
        const int *devices = kLargeSites;
        for (int i = 0; i < 2; ++i) {
            ended[i] = EndAfterRename(devices[i], &saved[i], &savedCpu[i], &savedSystem[i]);
            if (QTest::currentTestFailed())
                return;
            qInfo("ended %lld ms after the signal with 10 devices (its device list written in %lld ms), %lld ms with "
                  "%d (%lld ms, %lld ms of processor time, %lld ms of it in the system)",
                  static_cast<long long>(small), static_cast<long long>(smallSave), static_cast<long long>(ended[i]),
                  devices[i], static_cast<long long>(saved[i]), static_cast<long long>(savedCpu[i]),
                  static_cast<long long>(savedSystem[i]));
            endLines[i] = m_endLines;
        }
        // The margin is stretched as the machine stretches a busy loop of this test during the ends or right after
        // them, whichever is slower.
        const double slowdown = qMax(m_slowestEnd, MachineSlowdown());
        qInfo("the machine runs a busy loop %.1f times slower than its processor time", slowdown);
        for (int i = 0; i < 2; ++i)
            QVERIFY2(ended[i] - saved[i] <= small - smallSave + qint64(kLargeEndMarginMs * slowdown) + saved[i] / 2,
                     qPrintable(QStringLiteral("%1 devices: %2 ms (list written in %3 ms); 10 devices: %4 ms (%5 ms); "
                                               "the end's lines, from the signal:\n%6")
                                    .arg(devices[i])
                                    .arg(ended[i])
                                    .arg(saved[i])
                                    .arg(small)
                                    .arg(smallSave)
                                    .arg(QString::fromUtf8(endLines[i].right(3000)))));
        // In processor time, which a loaded machine does not stretch as it stretches the time.
        QVERIFY2(double(savedCpu[1]) < kLargerSiteWriteAtMost * double(savedCpu[0]) + double(kWriteJitterMs),
                 qPrintable(QStringLiteral("the device list written with %1 ms of processor time (%2 ms in the system) "
                                           "with %3 devices, %4 ms (%5 ms) with %6")
                                .arg(savedCpu[0])
                                .arg(savedSystem[0])
                                .arg(devices[0])
                                .arg(savedCpu[1])
                                .arg(savedSystem[1])
                                .arg(devices[1])));
    }

    // The adapter's login never returns (it does not heed the close's cut-off either), so the login queue's thread
    // does not end: the close gives up on it after the hub's bound, every save is written all the same (a group
    // renamed as the loop ended, after the window's close wrote the stores, is written by the end's own saves before
    // it gives up on the thread), and the process ends with status 0 without freeing what that thread may use.
    // Measured beside the same end with an adapter that answers at once; each takes no longer than its own work
    // explains (EndWork), the hub's bound besides where it gives up.
    void adapterThatNeverReturnsAtTheEnd()
    {
        TerminationRig stuckRig;
        stuckRig.CopyProgram();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QFile::remove(stuckRig.Path(QStringLiteral("bin/SDK"))));
        QVERIFY(QDir().mkpath(stuckRig.Path(QStringLiteral("bin/SDK/F0"))));
        QVERIFY(QFile::copy(QStringLiteral(HUB_FAKE_ADAPTER), stuckRig.Path(QStringLiteral("bin/SDK/F0/libFake.so"))));
        stuckRig.WriteFile(QStringLiteral("bin/SDK/SDKInfo.xml"),
                           "<NetSDK><Total Number=\"1\"><NetSDKName path=\"F0/libFake.so\" fac=\"0\" Dirpath=\"F0\" "
                           "Info=\"Fake0\" decode=\"0\"/></Total></NetSDK><PlaySDK><Total Number=\"0\"></Total></PlaySDK>");
        stuckRig.WriteFile(QStringLiteral("User/Config.ini"), ReadFile(QStringLiteral("User/Config.ini")));
        stuckRig.WriteFile(QStringLiteral("User/admin/userinfo.xml"), ReadFile(QStringLiteral("User/admin/userinfo.xml")));
        stuckRig.WriteFile(QStringLiteral("User/admin/Config.ini"), ReadFile(QStringLiteral("User/admin/Config.ini")));

        qint64 endedIn[2] = {};
        double slowdown = 1;
        for (int stuck = 0; stuck < 2; ++stuck) {
            stuckRig.WriteUserFiles();
            // The adapter refuses the login at once, or holds it for ten minutes.
            qputenv("FAKEHUB_SCRIPT", stuck ? "login-ms=600000" : "refuse=1");
            qputenv("ORV3_RENAME_GROUP_AT_QUIT", "1,Ended");
            QProcess program;
            const qint64 cpuBeforeStart = WaitedChildrenCpuMs();
            stuckRig.Start(program, Run());
            qunsetenv("FAKEHUB_SCRIPT");
            qunsetenv("ORV3_RENAME_GROUP_AT_QUIT");
            QByteArray errors;
            stuckRig.WaitForRenameThenASecond(program, &errors);
            if (QTest::currentTestFailed()) {
                program.kill();
                program.waitForFinished(10000);
                return;
            }
            const qint64 cpuAtSignal = ProcessCpuMs(program.processId());
            BusyLoopBeside beside;
            ::kill(pid_t(program.processId()), SIGTERM);
            QElapsedTimer clock;
            clock.start();
            const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(60000);
            endedIn[stuck] = clock.elapsed();
            errors += program.readAllStandardError();
            if (!ended) {
                program.kill();
                program.waitForFinished(10000);
            }
            QVERIFY2(ended, errors.right(3000).constData());
            qInfo("%s: ended %lld ms after the signal", stuck ? "a login that never returns" : "a refused login",
                  static_cast<long long>(endedIn[stuck]));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            // No longer than its work, and the hub's bound where it gives up on the login thread.
            const EndWork work = stuckRig.MeasureEnd(endedIn[stuck], cpuBeforeStart, cpuAtSignal, beside);
            slowdown = qMax(slowdown, work.slowdown);
            qInfo("%s", qPrintable(work.Told()));
            QVERIFY2(cpuAtSignal >= 0 && endedIn[stuck] <= work.AllowedMs(stuck ? kHubStopBoundMs : 0),
                     qPrintable(work.Told() + QLatin1Char('\n') + QString::fromUtf8(errors.right(2000))));
            const QByteArray data = stuckRig.ReadFile(QStringLiteral("User/admin/data.xml"));
            QVERIFY2(data.contains("OrgName=\"Ended\""), data.constData());
            const QByteArray layout = stuckRig.ReadFile(QStringLiteral("User/admin/preview.xml"));
            QVERIFY2(layout.contains("<Wnd WndNo=\"3\" RealPlayType=\"1\" DevID=\"7\" ChannelNo=\"1\""),
                     layout.constData());
            QVERIFY(stuckRig.ReadFile(QStringLiteral("journal.txt")).contains("\nquit"));
            const QByteArray tail = errors.mid(errors.indexOf("ORV3.0----CloseForSessionEnd"));
            QCOMPARE(tail.contains("hub: the close gave up waiting on the login thread"), bool(stuck));
            QCOMPARE(tail.contains("program end: a thread was left running"), bool(stuck));
            if (!stuck)
                CheckOnlyPlayLibraryThreadsLeft(errors);
            stuckRig.CheckNothingLeft();
        }
        // The margin grows with the end measured beside it and with the machine's load during the ends: on a loaded
        // machine both ends slow down alike.
        QVERIFY2(endedIn[1] <= endedIn[0] + kHubStopBoundMs + qint64(kLargeEndMarginMs * slowdown) + endedIn[0],
                 qPrintable(QStringLiteral("%1 ms against %2 ms (the machine %3 times slower)")
                                .arg(endedIn[1])
                                .arg(endedIn[0])
                                .arg(slowdown, 0, 'f', 1)));
    }

private:
    // Starts the program on a site of that many devices, waits for its window and the group's rename, sends SIGTERM
    // and returns how long the program took to end, and in *saveMs how long its writes of the device list took (in
    // *saveCpuMs, when given, the processor time they took, and in *saveSystemMs the part of it spent in the system);
    // the saved list holds the rename and every device.
    qint64 EndAfterRename(int devices, qint64 *saveMs, qint64 *saveCpuMs = nullptr, qint64 *saveSystemMs = nullptr)
    {
        WriteUserFiles();
        WriteFile(QStringLiteral("User/admin/data.xml"), SiteData(devices));
        WriteFile(QStringLiteral("User/admin/preview.xml"), QByteArray(kLayout).replace("DevID=\"7\"", "DevID=\"10\""));
        QProcess program;
        const qint64 cpuBeforeStart = WaitedChildrenCpuMs();
        Start(program, Run());
        QByteArray errors;
        // A large start on a loaded machine takes minutes: the window and the rename are waited for generously.
        const bool renamed = QTest::qWaitFor(
            [&] {
                errors += program.readAllStandardError();
                return errors.contains("unattended: group 1 renamed")
                    && ReadFile(QStringLiteral("journal.txt")).contains("listen 127.0.0.1 ");
            },
            600000);
        if (!renamed) {
            program.kill();
            program.waitForFinished(10000);
        }
        [&] { QVERIFY2(renamed, errors.right(2000).constData()); }();
        if (!renamed)
            return -1;
        QTest::qWait(200);
        const qint64 cpuAtSignal = ProcessCpuMs(program.processId());
        BusyLoopBeside beside;
        ::kill(pid_t(program.processId()), SIGTERM);
        QElapsedTimer clock;
        clock.start();
        const int signalledAt = errors.size();
        // Each line of the end is stamped with when it came, so that a slow end tells which step took the time.
        m_endLines.clear();
        QByteArray pending;
        const auto stamp = [&] {
            const QByteArray more = program.readAllStandardError();
            errors += more;
            pending += more;
            for (int nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n')) {
                m_endLines += QByteArray::number(clock.elapsed()) + " ms: " + pending.left(nl + 1);
                pending.remove(0, nl + 1);
            }
        };
        while (program.state() != QProcess::NotRunning && clock.elapsed() < 300000) {
            program.waitForReadyRead(50);
            stamp();
        }
        const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(1000);
        const qint64 endedIn = clock.elapsed();
        stamp();
        *saveMs = 0;
        if (saveCpuMs)
            *saveCpuMs = 0;
        if (saveSystemMs)
            *saveSystemMs = 0;
        const QByteArray saved("device list saved in ");
        const QByteArray cpu(" ms (");
        const QByteArray system(" ms of processor time, ");
        for (int at = errors.indexOf(saved, signalledAt); at >= 0; at = errors.indexOf(saved, at + 1)) {
            const int ms = errors.indexOf(cpu, at);
            *saveMs += errors.mid(at + saved.size(), ms - at - saved.size()).toLongLong();
            if (saveCpuMs)
                *saveCpuMs += errors.mid(ms + cpu.size(), errors.indexOf(" ms of", ms + 1) - ms - cpu.size()).toLongLong();
            const int sys = errors.indexOf(system, ms);
            if (saveSystemMs)
                *saveSystemMs += errors.mid(sys + system.size(), errors.indexOf(" ms of it", sys) - sys - system.size())
                                     .toLongLong();
        }
        [&] {
            QVERIFY2(ended, errors.right(2000).constData());
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            // No longer than its work, the device list's writes (which wait on the disk) besides.
            const EndWork work = MeasureEnd(endedIn, cpuBeforeStart, cpuAtSignal, beside);
            m_slowestEnd = qMax(m_slowestEnd, work.slowdown);
            qInfo("%d devices: %s", devices, qPrintable(work.Told()));
            QVERIFY2(cpuAtSignal >= 0 && endedIn <= work.AllowedMs(*saveMs),
                     qPrintable(QStringLiteral("%1 devices, the device list written in %2 ms: %3; the end's lines, from "
                                               "the signal:\n%4")
                                    .arg(devices)
                                    .arg(*saveMs)
                                    .arg(work.Told())
                                    .arg(QString::fromUtf8(m_endLines.right(3000)))));
            const QByteArray data = ReadFile(QStringLiteral("User/admin/data.xml"));
            QVERIFY2(data.contains(kRenamed), data.left(1000).constData());
            QCOMPARE(data.count("<Device "), devices);
            CheckOnlyPlayLibraryThreadsLeft(errors);
            CheckNothingLeft();
        }();
        if (!ended) {
            program.kill();
            program.waitForFinished(10000);
        }
        return endedIn;
    }

    // The last end's lines, each with the time since the signal it came at.
    QByteArray m_endLines;
    // The most the machine slowed a busy loop down during or right after one of those ends.
    double m_slowestEnd = 1;
};

QTEST_GUILESS_MAIN(TestTerminationEnd)
#include "tst_terminationend.moc"
