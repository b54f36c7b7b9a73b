// The ORV3 program's start with 40,000 devices in one group, ended by termination signals during its loading, its
// window's build and its restore of the panes. Every long step of the start looks at the request before each device:
// a signal as one begins cuts it short, by the program's own count of the devices it got through (the program holds
// the step before its first device until the signal has come, so the count is the same on an idle and on a loaded
// machine); at any moment the program ends with status 0 and leaves the stored devices and layout as they were.
#include "terminationrig.h"

#include <algorithm>

namespace {

constexpr int kDevices = 40000;

QByteArray DeviceList()
{
    return SiteData(kDevices);
}

// A layout of 64 panes: the four channels of the first 16 devices.
QByteArray LayoutOf64Panes()
{
    QByteArray layout = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><preview><monitor ScreenNumber=\"64\" bProj=\"0\" "
                        "ProjName=\"\">";
    for (int pane = 0; pane < 64; ++pane)
        layout += "<Wnd WndNo=\"" + QByteArray::number(pane) + "\" RealPlayType=\"1\" DevID=\""
            + QByteArray::number(10 + pane / 4) + "\" ChannelNo=\"" + QByteArray::number(pane % 4)
            + "\" PlayStatus=\"1\" ShowType=\"0\" supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />";
    return layout + "</monitor></preview>";
}

} // namespace

class TestTerminationLongStart : public QObject, public TerminationRig
{
    Q_OBJECT

    QByteArray m_data;
    // The same start run to its window and closed, from its first line to its end, measured in this run: the bound
    // of an end after a signal, which never waits longer than the whole start would have taken.
    qint64 m_wholeStartMs = -1;

    void CheckStoresKept(const QByteArray &layout)
    {
        QCOMPARE(ReadFile(QStringLiteral("User/admin/data.xml")).count("<Device "), kDevices);
        QCOMPARE(ReadFile(QStringLiteral("User/admin/preview.xml")), layout);
    }

    qint64 WholeStartMs()
    {
        if (m_wholeStartMs >= 0)
            return m_wholeStartMs;
        QProcess program;
        Run run;
        run.quitAfter = QStringLiteral("0,0");
        Start(program, run);
        QByteArray errors;
        WaitForFirstLine(program, &errors);
        QElapsedTimer clock;
        clock.start();
        [&] { QVERIFY2(program.waitForFinished(600000), errors.right(2000).constData()); }();
        m_wholeStartMs = clock.elapsed();
        qInfo("the whole start and its close: %lld ms", static_cast<long long>(m_wholeStartMs));
        return m_wholeStartMs;
    }

private slots:
    void initTestCase()
    {
        SetUpRunFolder();
        m_data = DeviceList();
    }

    void init()
    {
        WriteUserFiles();
        WriteFile(QStringLiteral("User/admin/data.xml"), m_data);
        WriteFile(QStringLiteral("User/admin/preview.xml"), QByteArray(kLayout).replace("DevID=\"7\"", "DevID=\"10\""));
    }

    // A signal as a long step begins (held there until the signal came) cuts that step short before its first
    // device: the step looks at the request before every device, whatever the machine's load; one that does not
    // gets through all of them. The program ends with status 0 without having changed the stored devices or layout.
    void signalAsALongStepBegins_data()
    {
        QTest::addColumn<QByteArray>("step");
        for (const char *step : {"the device list's records", "the live device tree", "the device logins",
                                 "CMyDeviceListModel", "CUserDeviceModel"})
            QTest::newRow(step) << QByteArray(step);
    }

    void signalAsALongStepBegins()
    {
        QFETCH(QByteArray, step);
        const QByteArray layout = ReadFile(QStringLiteral("User/admin/preview.xml"));
        QProcess program;
        Run run;
        run.holdStartStep = step;
        Start(program, run);
        QByteArray errors;
        QVERIFY2(WaitForLine(program, &errors, "start: " + step + " held until a termination signal", 600000),
                 errors.right(2000).constData());
        if (SignalAndTimeEnd(program, &errors, {SIGTERM}, 600000) < 0)
            return;
        const QByteArray cut = "start: " + step + " cut short by a termination signal after ";
        const int at = errors.indexOf(cut);
        // Without it the step ran on through every device after the signal.
        QVERIFY2(at >= 0, ("no \"" + cut + "...\" line; the program wrote at its end:\n" + errors.right(600)).constData());
        const QByteArray line = errors.mid(at, errors.indexOf('\n', at) - at).trimmed();
        QByteArray done = line.mid(cut.size());
        const auto notDigit = [](char c) { return c < '0' || c > '9'; };
        done.truncate(int(std::find_if(done.begin(), done.end(), notDigit) - done.begin()));
        qInfo("%s: cut short after %s of %d devices", step.constData(), done.constData(), kDevices);
        // Nor does the loop go on past its step's answer.
        QVERIFY2(done == "0" && line.endsWith(", 0 asked for after it"), line.constData());
        CheckStoresKept(layout);
        CheckNothingLeft();
    }

    // At any moment of the start (within its loading, or its window's build, depending on the machine) the program
    // ends with status 0, never later than the whole start and its close would have, and keeps the stored files.
    // The time from the signal to the end is printed here and measured by bench_startup --term-at.
    void signalDuringALongStart_data()
    {
        QTest::addColumn<int>("afterMs"); // after the program's first line
        for (int ms : {1000, 3000, 6000})
            QTest::newRow(qPrintable(QStringLiteral("%1 s in").arg(ms / 1000))) << ms;
    }

    void signalDuringALongStart()
    {
        QFETCH(int, afterMs);
        const qint64 bound = qMax<qint64>(kLongStartEndsWithinMs, WholeStartMs());
        if (QTest::currentTestFailed())
            return;
        init(); // the whole start closed through its window and wrote its files
        const QByteArray layout = ReadFile(QStringLiteral("User/admin/preview.xml"));
        QProcess program;
        Start(program, Run());
        QByteArray errors;
        WaitForFirstLine(program, &errors);
        QElapsedTimer start;
        start.start();
        // The moment of the signal, not a wait for something; the output is read meanwhile.
        (void)QTest::qWaitFor(
            [&] {
                errors += program.readAllStandardError();
                return start.elapsed() >= afterMs;
            },
            afterMs + 1000);
        const qint64 endedIn = SignalAndTimeEnd(program, &errors, {SIGTERM}, 600000);
        if (endedIn < 0)
            return;
        qInfo("ended %lld ms after the signal (the whole start and close: %lld ms)", static_cast<long long>(endedIn),
              static_cast<long long>(m_wholeStartMs));
        QVERIFY2(endedIn <= bound, errors.right(2000).constData());
        // A window that was up by then closed through its close and wrote the layout as it was restored.
        const QByteArray now = ReadFile(QStringLiteral("User/admin/preview.xml"));
        QVERIFY2(now == layout || now.contains("<Wnd WndNo=\"1\" RealPlayType=\"1\" DevID=\"10\" ChannelNo=\"0\""),
                 now.constData());
        QCOMPARE(ReadFile(QStringLiteral("User/admin/data.xml")).count("<Device "), kDevices);
        CheckNothingLeft();
    }

    // A desktop session's stop (SIGHUP and SIGTERM together) as the 64 panes of the layout are being reopened: the
    // restore stops, the program ends with status 0 and the stored layout keeps all 64 panes (as it was when the
    // restore was cut short).
    void hangupAndTermDuringTheRestoreOf64Panes()
    {
        const QByteArray layout = LayoutOf64Panes();
        WriteFile(QStringLiteral("User/admin/preview.xml"), layout);
        QProcess program;
        Start(program, Run());
        QByteArray errors;
        QVERIFY2(WaitForLine(program, &errors, "start: the layout's panes begins", 600000),
                 errors.right(2000).constData());
        if (SignalAndTimeEnd(program, &errors, {SIGHUP, SIGTERM}, 600000) < 0)
            return;
        QVERIFY2(errors.contains("ORV3.0----CloseForSessionEnd"), errors.right(2000).constData());
        QCOMPARE(ReadFile(QStringLiteral("User/admin/data.xml")).count("<Device "), kDevices);
        const QByteArray now = ReadFile(QStringLiteral("User/admin/preview.xml"));
        if (errors.contains("start: the layout's restore cut short by a termination signal")) {
            QCOMPARE(now, layout);
        } else {
            // The signals came once the restore was over: the close wrote the layout as restored, every pane.
            for (int pane = 0; pane < 64; ++pane)
                QVERIFY2(now.contains("<Wnd WndNo=\"" + QByteArray::number(pane) + "\" RealPlayType=\"1\" DevID=\""
                                      + QByteArray::number(10 + pane / 4) + "\" ChannelNo=\""
                                      + QByteArray::number(pane % 4) + "\" PlayStatus=\"1\""),
                         now.constData());
        }
        CheckNothingLeft();
    }
};

QTEST_GUILESS_MAIN(TestTerminationLongStart)
#include "tst_terminationlongstart.moc"
