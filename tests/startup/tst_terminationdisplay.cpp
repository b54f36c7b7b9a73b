// The ORV3 program's end when its X display goes away (a desktop session that ends, an X server restarted, a remote
// display dropped), on an X server of the test's own that the test kills: at the login box and with the main window
// up. Qt's X plugin ends the process when its connection breaks; the program takes that over and ends as it does on
// a signal: every save written, its threads stopped, no crash. And the start without a display to show on: none, one
// that never answers, one that goes away as the program connects to it (at each moment of the X plug-in's set-up), a
// display plug-in that does not exist or does not load (on a slow display too); each told apart in one line.
#include "terminationrig.h"
#include "testxdisplays.h"

#include "../statewait.h"

#include <QSet>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <xcb/xcb.h>

// An X server of the test's own: Xvfb picks a free display number itself (-displayfd), so runs beside each other do
// not meet.
class OwnXServer
{
public:
    ~OwnXServer() { Kill(); }

    // The display's name (":N"), empty when the server did not start. `endsWithLastClient`: the server ends once
    // its last client has left (as one started for a single program may).
    QString Start(bool endsWithLastClient = false)
    {
        QStringList arguments{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")};
        if (endsWithLastClient)
            arguments << QStringLiteral("-terminate");
        m_server.start(QStringLiteral("Xvfb"), arguments);
        if (!m_server.waitForStarted(StateWait::kMs))
            return QString();
        QByteArray out;
        const bool told = QTest::qWaitFor(
            [&] {
                out += m_server.readAllStandardOutput();
                return out.contains('\n') || m_server.state() != QProcess::Running;
            },
            StateWait::kMs);
        const QByteArray number = out.trimmed();
        return told && !number.isEmpty() ? QStringLiteral(":") + QString::fromLatin1(number) : QString();
    }

    // Gone at once, as a server that dies does.
    void Kill()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.kill();
        m_server.waitForFinished(StateWait::kMs);
    }

private:
    QProcess m_server;
};

// An X display that takes connections and never answers, as a hung X server does: the connections wait in its
// socket's backlog, connected, their set-up never answered.
class SilentXServer
{
public:
    ~SilentXServer()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }

    // The display's name (":N"), empty when no number could be had.
    QString Start()
    {
        int number = 0;
        m_socket = testx::ListenOnFreeDisplay(&number);
        return m_socket < 0 ? QString() : QStringLiteral(":%1").arg(number);
    }

private:
    int m_socket = -1;
};

// The number of a display whose server is gone, kept from other X servers while the test runs: one that picks its
// own number (-displayfd, as the other tests' servers beside this one do) would otherwise take the lowest free number,
// the one just freed, and the program would find a display there.
class KeptDisplay
{
public:
    ~KeptDisplay()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }

    // ":N" of a server started and killed, its number held; empty when none could be had.
    QString OfAServerGone()
    {
        for (int tries = 0; tries < 20; ++tries) {
            OwnXServer server;
            const QString display = server.Start();
            if (display.isEmpty())
                return QString();
            server.Kill();
            // Another server may take the number in the moment between: then another try.
            m_socket = testx::BindDisplay(display.mid(1).toInt(), false);
            if (m_socket >= 0)
                return display;
        }
        return QString();
    }

private:
    int m_socket = -1;
};

// What `xdotool windowkill` does to a program, without the tool: the X server closes the connection of every client
// but this one (on a server of the test's own, the program's) that has a window under the root, as for a client
// killed by the user or the window manager. False when there was none.
bool KillOtherXClients(const QString &display)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    const uint32_t ours = setup->resource_id_base;
    const uint32_t mask = setup->resource_id_mask;
    QSet<uint32_t> killed;
    if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr)) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const uint32_t client = children[i] & ~mask;
            if (client == ours || killed.contains(client))
                continue;
            killed.insert(client);
            xcb_kill_client(connection, children[i]);
        }
        std::free(tree);
    }
    // Done once the server has answered a request sent after them.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return !killed.isEmpty();
}

// The libraries of that process that make windows through GLX: Qt's GLX integration and a GL vendor's GLX library
// (libGLX_mesa), one line each.
QByteArray GlxLibrariesOf(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return "no /proc/" + QByteArray::number(pid) + "/maps";
    QSet<QByteArray> found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QByteArray file = line.mid(line.lastIndexOf(' ') + 1);
        if (file.contains("glx-integration") || file.contains("libGLX_"))
            found.insert(file);
    }
    QByteArray out;
    for (const QByteArray &file : found)
        out += file + '\n';
    return out;
}

class TestTerminationDisplay : public QObject, public TerminationRig
{
    Q_OBJECT

    // The X display a start is given.
    enum class Display { Unset, ServerGone, NeverAnswers, Answers, GoesAwayAsTheProgramConnects, AnswersSlowly };

    QByteArray m_config;

    // Ended by itself for its display, as Qt's X plugin asks (status 1), through the program's own end and without
    // a crash report.
    void CheckEndedForTheDisplay(const QProcess &program, const QByteArray &errors)
    {
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, HowItEnded(program, errors).constData());
        QVERIFY2(program.exitCode() == 1, HowItEnded(program, errors).constData());
        QVERIFY2(!QFileInfo::exists(Path(QStringLiteral("bin/Test.dmp"))), ReadFile(QStringLiteral("bin/Test.dmp")).constData());
        QVERIFY2(errors.contains("program end: the display went away"), HowItEnded(program, errors).constData());
    }

private slots:
    void initTestCase() { SetUpRunFolder(); }
    void init()
    {
        WriteUserFiles();
        QFile::remove(Path(QStringLiteral("bin/Test.dmp")));
    }
    void cleanup()
    {
        if (!m_config.isEmpty())
            WriteFile(QStringLiteral("User/Config.ini"), m_config);
    }

    // The display killed while the login box waits (the user has a password of his own: no automatic log-in), and
    // while the main window is up with a group's rename waiting for the save thread: the program ends by itself with
    // a status of its own (1, as Qt's), writes no crash report, and what waited is on disk.
    // On a server whose only client the program is and that ends with its last client too: the program's start
    // (which asks the display before Qt connects) never leaves it without a client.
    void displayGoesAway_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("serverEndsWithLastClient");
        QTest::newRow("at the login box") << false << false;
        QTest::newRow("with the main window up") << true << false;
        QTest::newRow("at the login box, on a server that ends with its last client") << false << true;
    }

    void displayGoesAway()
    {
        QFETCH(bool, loggedIn);
        QFETCH(bool, serverEndsWithLastClient);
        m_config = ReadFile(QStringLiteral("User/Config.ini"));
        if (!loggedIn)
            WriteFile(QStringLiteral("User/Config.ini"), QByteArray(m_config).replace("AutoLogin=true", "AutoLogin=false"));
        OwnXServer server;
        Run run;
        run.display = server.Start(serverEndsWithLastClient);
        QVERIFY2(!run.display.isEmpty(), "Xvfb did not start");
        QProcess program;
        Start(program, run);
        QByteArray errors;
        if (loggedIn)
            WaitForRenameThenASecond(program, &errors);
        else
            QVERIFY2(WaitForLine(program, &errors, "login: the login box waits for the user", StateWait::kMs),
                     HowItEnded(program, errors).constData());
        // The program draws nothing with OpenGL: its windows are not made through GLX (Qt's GLX integration, the GL
        // library's GLX vendor), which does not survive a broken display connection.
        const QByteArray glx = GlxLibrariesOf(program.processId());
        QVERIFY2(glx.isEmpty(), glx.constData());
        if (QTest::currentTestFailed()) {
            program.kill();
            program.waitForFinished(StateWait::kMs);
            return;
        }

        QElapsedTimer clock;
        clock.start();
        server.Kill();
        const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(StateWait::kMs);
        const qint64 endedIn = clock.elapsed();
        errors += program.readAllStandardError();
        qInfo("ended %lld ms after the display went away", static_cast<long long>(endedIn));
        if (qEnvironmentVariableIsSet("ORV3_TEST_SHOW_END"))
            qInfo("%s", errors.mid(errors.indexOf("The X11 connection broke")).constData());
        if (!ended) {
            program.kill();
            program.waitForFinished(StateWait::kMs);
        }
        QVERIFY2(ended, HowItEnded(program, errors).constData());
        CheckEndedForTheDisplay(program, errors);
        if (QTest::currentTestFailed())
            return;
        // The program's own threads were stopped and joined: what is left holds nothing of the program's (the play
        // library's parked threads, Qt's D-Bus connection of the X platform).
        const QByteArray left = errors.mid(errors.indexOf("threads left at the end: "));
        const QByteArray line = left.left(left.indexOf('\n'));
        const int open = line.indexOf('(');
        if (open >= 0) {
            for (const QByteArray &name : line.mid(open + 1, line.size() - open - 2).split(','))
                QVERIFY2(name.startsWith("playlib") || name == "QDBusConnection", line.constData());
        } else {
            QVERIFY2(line == "threads left at the end: 0", HowItEnded(program, errors).constData());
        }
        if (loggedIn) {
            const QByteArray data = ReadFile(QStringLiteral("User/admin/data.xml"));
            QVERIFY2(data.contains(kRenamed), data.constData());
            CheckLayoutKeepsTwoPanes("7");
            QVERIFY(ReadFile(QStringLiteral("journal.txt")).contains("\nquit"));
        }
        CheckNothingLeft();
    }

    // No display to show on: none set, one whose server is gone, one that takes the connection and never answers
    // (ended within its bound; Qt's own connect waits for ever), a display plug-in that does not exist, or that is
    // found and does not load (beside a display that answers). The program ends with one line that tells which (the
    // display, or the plug-in by its name) and status 1, where Qt's fatal message aborted it with a core dump;
    // nothing of the user's touched.
    void noDisplayToShowOn_data()
    {
        QTest::addColumn<int>("display");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QByteArray>("told");
        QTest::addColumn<int>("afterBytes"); // of what the server sends the X plug-in, before it goes away
        const QByteArray doesNotAnswer("program end: no display to show the program on (DISPLAY \"%1\" does not answer): "
                                       "status 1\n");
        QTest::newRow("DISPLAY not set")
            << int(Display::Unset) << QString()
            << QByteArray("program end: no display to show the program on (DISPLAY is not set): status 1\n") << 0;
        QTest::newRow("a display whose server is gone") << int(Display::ServerGone) << QString() << doesNotAnswer << 0;
        QTest::newRow("a display that never answers") << int(Display::NeverAnswers) << QString() << doesNotAnswer << 0;
        // The server goes away once the program's X plug-in has had its set-up's answer and so many bytes more: the
        // plug-in's set-up fails (its connect, a reply it reads, a reply it never checks), whatever it then does.
        for (int afterBytes : {0, 32, 320, 1600, 3200, 6400, 12800, 25600})
            QTest::addRow("a display that goes away as the program connects, %d bytes into its set-up", afterBytes)
                << int(Display::GoesAwayAsTheProgramConnects) << QString() << doesNotAnswer << afterBytes;
        QTest::newRow("a display plug-in that does not exist")
            << int(Display::Answers) << QStringLiteral("nosuchplatform")
            << QByteArray("program end: the display plug-in \"nosuchplatform\" does not exist: status 1\n") << 0;
        QTest::newRow("a display plug-in that does not load")
            << int(Display::Answers) << QStringLiteral("brokenplatform")
            << QByteArray("program end: the display plug-in \"brokenplatform\" could not be loaded: status 1\n") << 0;
        // The X plug-in itself, on a display that answers more slowly than the program's bound on the display's
        // answer: the plug-in's reason, not the display's.
        QTest::newRow("the X plug-in that does not load, on a display whose round trip is over 5 s")
            << int(Display::AnswersSlowly) << QStringLiteral("xcb")
            << QByteArray("program end: the display plug-in \"xcb\" could not be loaded: status 1\n") << 0;
    }

    void noDisplayToShowOn()
    {
        QFETCH(int, display);
        QFETCH(QString, platform);
        QFETCH(QByteArray, told);
        QFETCH(int, afterBytes);
        const QByteArray devices = ReadFile(QStringLiteral("User/admin/data.xml"));
        Run run;
        run.display = QStringLiteral("unset");
        run.platform = platform;
        run.pluginPath = QStringLiteral(BROKEN_PLATFORM_PLUGINS);
        OwnXServer server;
        SilentXServer silent;
        testx::VanishingXServer vanishing;
        testx::SlowXServer slow;
        KeptDisplay kept;
        if (display == int(Display::AnswersSlowly)) {
            // Longer than the program waits for the display's answer (5 s).
            constexpr int kRoundTripMs = 6000;
            const QString real = server.Start();
            QVERIFY2(!real.isEmpty(), "Xvfb did not start");
            run.display = slow.Start(real, kRoundTripMs);
            QVERIFY2(!run.display.isEmpty(), "no display number for a slow display");
            run.pluginPath = QStringLiteral(BROKEN_XCB_PLUGINS);
        } else if (display == int(Display::ServerGone)) {
            run.display = kept.OfAServerGone();
            QVERIFY2(!run.display.isEmpty(), "no display number of a server gone");
        } else if (display == int(Display::Answers)) {
            run.display = server.Start();
            QVERIFY2(!run.display.isEmpty(), "Xvfb did not start");
        } else if (display == int(Display::GoesAwayAsTheProgramConnects)) {
            const QString real = server.Start();
            QVERIFY2(!real.isEmpty(), "Xvfb did not start");
            run.display = vanishing.Start(real, afterBytes);
            QVERIFY2(!run.display.isEmpty(), "no display number for a display that goes away");
        } else if (display == int(Display::NeverAnswers)) {
            run.display = silent.Start();
            QVERIFY2(!run.display.isEmpty(), "no display number for a display that never answers");
        }
        QElapsedTimer clock;
        clock.start();
        QProcess program;
        Start(program, run);
        const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(StateWait::kMs);
        qInfo("ended %lld ms after its start", static_cast<long long>(clock.elapsed()));
        const QByteArray errors = program.readAllStandardError();
        if (!ended) {
            program.kill();
            program.waitForFinished(StateWait::kMs);
        }
        QVERIFY2(ended, HowItEnded(program, errors).constData());
        if (display == int(Display::GoesAwayAsTheProgramConnects)) {
            if (qEnvironmentVariableIsSet("ORV3_TEST_SHOW_END"))
                qInfo("%s", errors.constData());
            // The program's question and its X plug-in's connection, and the display went away under the plug-in.
            QVERIFY2(vanishing.Vanished() && vanishing.Connections() == 2, HowItEnded(program, errors).constData());
        }
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, HowItEnded(program, errors).constData());
        QVERIFY2(program.exitCode() == 1, HowItEnded(program, errors).constData());
        told.replace("%1", run.display.toLatin1());
        QVERIFY2(errors.contains(told), HowItEnded(program, errors).constData());
        // One line of the program's: no other reason told besides.
        QCOMPARE(errors.count("program end: "), 1);
        QVERIFY2(!QFileInfo::exists(Path(QStringLiteral("bin/Test.dmp"))),
                 ReadFile(QStringLiteral("bin/Test.dmp")).constData());
        QCOMPARE(ReadFile(QStringLiteral("User/admin/data.xml")), devices);
        CheckNothingLeft();
    }

    // 40,000 devices, the display gone while the main window is built (its constructor has started the threads that
    // take the hub's answers, and builds the device models): the X server killed, or the program's connection
    // closed by it (a client killed), 0 to 400 ms after a model's step begins, or while the step is held as it
    // begins (afterMs -1: the program holds it until the termination request, or the display's loss, comes). The
    // program ends by itself through its own end, within the end's bound of the loss (the step stops for it), with
    // no crash report; the stored devices and layout are as they were (the window never came up) or as restored (it
    // came up just before).
    void displayGoesAwayWhileTheWindowIsBuilt_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("serverKilled");
        for (const char *step : {"CMyDeviceListModel", "CUserDeviceModel"})
            for (int afterMs : {-1, 0, 200, 400})
                for (bool serverKilled : {true, false})
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3")
                                                 .arg(QLatin1String(step))
                                                 .arg(afterMs < 0 ? QStringLiteral("held") : QStringLiteral("%1 ms").arg(afterMs))
                                                 .arg(serverKilled ? QStringLiteral("the X server killed")
                                                                   : QStringLiteral("the client killed"))))
                        << QByteArray(step) << afterMs << serverKilled;
    }

    void displayGoesAwayWhileTheWindowIsBuilt()
    {
        QFETCH(QByteArray, step);
        QFETCH(int, afterMs);
        QFETCH(bool, serverKilled);
        constexpr int kDevices = 40000;
        if (m_site.isEmpty())
            m_site = SiteData(kDevices);
        WriteFile(QStringLiteral("User/admin/data.xml"), m_site);
        const QByteArray layout = QByteArray(kLayout).replace("DevID=\"7\"", "DevID=\"10\"");
        WriteFile(QStringLiteral("User/admin/preview.xml"), layout);
        OwnXServer server;
        Run run;
        run.display = server.Start();
        QVERIFY2(!run.display.isEmpty(), "Xvfb did not start");
        if (afterMs < 0)
            run.holdStartStep = step;
        QProcess program;
        Start(program, run);
        QByteArray errors;
        const bool begun = WaitForLine(program, &errors,
                                       "start: " + step + (afterMs < 0 ? " held until a termination signal" : " begins"),
                                       600000);
        QElapsedTimer since;
        since.start();
        if (!begun) {
            program.kill();
            program.waitForFinished(StateWait::kMs);
            QFAIL(HowItEnded(program, errors).constData());
        }
        // The moment of the loss, not a wait for something; the output is read meanwhile.
        (void)QTest::qWaitFor(
            [&] {
                errors += program.readAllStandardError();
                return since.elapsed() >= qMax(0, afterMs);
            },
            qMax(0, afterMs) + 1000);
        QElapsedTimer clock;
        clock.start();
        if (serverKilled)
            server.Kill();
        else
            QVERIFY2(KillOtherXClients(run.display), "the program has no window on the display");
        const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(StateWait::kMs);
        const qint64 endedIn = clock.elapsed();
        const double slowdown = MachineSlowdown();
        errors += program.readAllStandardError();
        qInfo("ended %lld ms after the display went away, %lld ms after the step began (the machine runs a busy loop "
              "%.1f times slower than its processor time)",
              static_cast<long long>(endedIn), static_cast<long long>(since.elapsed() - endedIn), slowdown);
        if (!ended) {
            program.kill();
            program.waitForFinished(StateWait::kMs);
        }
        QVERIFY2(ended, HowItEnded(program, errors).constData());
        CheckEndedForTheDisplay(program, errors);
        QVERIFY2(endedIn < qint64(kEndsWithinMs * qMax(1.0, slowdown)), HowItEnded(program, errors).constData());
        QCOMPARE(ReadFile(QStringLiteral("User/admin/data.xml")).count("<Device "), kDevices);
        const QByteArray now = ReadFile(QStringLiteral("User/admin/preview.xml"));
        QVERIFY2(now == layout || now.contains("<Wnd WndNo=\"1\" RealPlayType=\"1\" DevID=\"10\" ChannelNo=\"0\""),
                 now.constData());
        CheckNothingLeft();
    }

private:
    QByteArray m_site;
};

QTEST_GUILESS_MAIN(TestTerminationDisplay)
#include "tst_terminationdisplay.moc"
