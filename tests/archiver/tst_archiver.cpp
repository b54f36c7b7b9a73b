#include "archiver.h"
#include "archiverjournal.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace ArchiverTest;

class TestArchiver : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void refusesOtherCommandLines_data();
    void refusesOtherCommandLines();
    void answersEachTextAndEndsOnQuit();
    void survivesGarbageAndDroppedConnections();
    void switches_data();
    void switches();
    void exitsByItself();
    void neverListens();

private:
    // Starts the stand-in with the given switches on a free port; 0 when it did not come up listening.
    int Start(const QStringList &args, const QList<QPair<const char *, QByteArray>> &env = {});
    QByteArray Ask(QTcpSocket &socket, const QByteArray &text, int timeoutMs = 20000);
    bool Ended();

    QScopedPointer<QTemporaryDir> m_dir;
    QString m_journal;
    QProcess m_process;
};

void TestArchiver::init()
{
    // The new folder is made before the old one is deleted, so the paths differ and an earlier
    // run's listen line cannot be taken for this run's port.
    m_dir.reset(new QTemporaryDir);
    m_journal = m_dir->filePath(QStringLiteral("journal.txt"));
}

void TestArchiver::cleanup()
{
    // Still running after tests that never send the quit, after the ignored quit, and after a
    // failed check that returned early. The wait matters because a QProcess cannot be started
    // again until it is back in NotRunning.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(20000);
    }
}

int TestArchiver::Start(const QStringList &args, const QList<QPair<const char *, QByteArray>> &env)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // The port is not known beforehand with 0; it is learnt from the journal's listen line.
    e.insert(QStringLiteral(ARCHIVER_ENV_PORT), QStringLiteral("0"));
    e.insert(QStringLiteral(ARCHIVER_ENV_LOG), m_journal);
    // Inserted after the defaults, so a caller's pair replaces a default of the same name.
    for (const auto &kv : env)
        e.insert(QString::fromLatin1(kv.first), QString::fromLatin1(kv.second));
    m_process.setProcessEnvironment(e);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start(StandInPath(), args);
    if (!m_process.waitForStarted(20000))
        return 0;
    // The second condition ends the wait as soon as the program exits; without it each refused
    // command line would cost the full 20 seconds.
    const bool up = QTest::qWaitFor(
        [&] { return ListenPort(m_journal) > 0 || m_process.state() == QProcess::NotRunning; }, 20000);
    // A program that exited without listening also counts as up here, and ListenPort() then
    // supplies the 0.
    return up ? ListenPort(m_journal) : 0;
}

// Sends the text and collects as many answer lines as it has lines.
QByteArray TestArchiver::Ask(QTcpSocket &socket, const QByteArray &text, int timeoutMs)
{
    socket.write(text);
    QByteArray answer;
    const bool whole = QTest::qWaitFor([&] {
        // The count of newlines decides: two commands in one text wait for two answer lines. A
        // closed connection ends the wait too, since the program may go away after a quit. A text
        // without a newline would not wait for an answer.
        answer += socket.readAll();
        return answer.count('\n') >= text.count('\n') || socket.state() != QAbstractSocket::ConnectedState;
    }, timeoutMs);
    // A timeout is not reported here; the caller sees it as an answer that is too short.
    Q_UNUSED(whole);
    return answer + socket.readAll();
}

bool TestArchiver::Ended()
{
    // waitForFinished() returns false for a process that has already ended, so the state is asked
    // first.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(20000);
}

void TestArchiver::refusesOtherCommandLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("none") << QStringList();
    QTest::newRow("user only") << QStringList{QStringLiteral("admin")};
    QTest::newRow("three") << QStringList{QStringLiteral("admin"), QStringLiteral("TimeRecord"), QStringLiteral("x")};
    QTest::newRow("unknown word") << QStringList{QStringLiteral("admin"), QStringLiteral("Record")};
}

void TestArchiver::refusesOtherCommandLines()
{
    QFETCH(QStringList, args);
    QCOMPARE(Start(args), 0);
    QVERIFY(Ended());
    // The 0 from Start() could also mean a timeout; the exit code 2 is what shows a refusal.
    QCOMPARE(m_process.exitCode(), 2);
    QVERIFY(Journal(m_journal).isEmpty());
}

void TestArchiver::answersEachTextAndEndsOnQuit()
{
    const int port = Start({QStringLiteral("operator 1"), QStringLiteral("NoTimeRecord")});
    QVERIFY(port > 0);
    // The user name holds a space but travels as one argument, so this is still a command line of
    // two.
    QCOMPARE(Journal(m_journal).first(), QByteArray("start operator 1 NoTimeRecord"));
    // Only the loopback address is listened on.
    const QStringList listening = ListeningSockets(m_process.processId());
    QCOMPARE(listening.size(), 1);
    QVERIFY2(listening.first().startsWith(QLatin1String("0100007F:")), qPrintable(listening.first()));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(20000));
    // Each answer repeats the command byte for byte, so spellings such as "resum" are part of what
    // is sent and compared.
    for (const char *text : {"qprocess::start\n", "qprocess::pause\n", "qprocess::resum\n", "qprocess::restart\n"})
        QCOMPARE(Ask(socket, text), QByteArray(text));
    // Two texts in one segment get two answers.
    QCOMPARE(Ask(socket, "qprocess::pause\nqprocess::start\n"), QByteArray("qprocess::pause\nqprocess::start\n"));
    QCOMPARE(Ask(socket, "qprocess::quite\n"), QByteArray("qprocess::quite\n"));
    QVERIFY(Ended());
    QCOMPARE(m_process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_process.exitCode(), 0);
    // Compares whole lines, so the journal must hold a line that is exactly "quit".
    QVERIFY(Journal(m_journal).contains("quit"));
}

void TestArchiver::survivesGarbageAndDroppedConnections()
{
    const int port = Start({QStringLiteral("admin"), QStringLiteral("TimeRecord")});
    QVERIFY(port > 0);
    {
        // A line that is no command gets no answer; the connection still serves the next one.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket.waitForConnected(20000));
        // A valid command without its newline, followed by junk: both writes form one line, which
        // must not pass as a start. The length 8 is given because the second piece begins with a
        // zero byte, where a plain C string would end.
        socket.write(QByteArray("qprocess::start"));
        socket.write(QByteArray("\0\xff junk\n", 8));
        // An answer to the junk line would come first and spoil this comparison.
        QCOMPARE(Ask(socket, "qprocess::pause\n"), QByteArray("qprocess::pause\n"));
        QCOMPARE(CountLines(m_journal, "garbage "), 1);
    }
    {
        // An endless line ends that connection only.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket.waitForConnected(20000));
        // There is no newline in it, so the length limit has to end the connection.
        socket.write(QByteArray(kArchiverMaxLine * 4, 'x'));
        QVERIFY(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 20000));
    }
    for (int i = 0; i < 5; ++i) {
        // Dropped at once, and dropped with a command under way.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket.waitForConnected(20000));
        if (i % 2)
            socket.write("qprocess::restart\n");
        // Hands the command to the system before abort() discards what is still buffered.
        socket.flush();
        socket.abort();
    }
    // One connection with junk, one with the endless line and five dropped make 7. The wait is
    // needed because the program may get to a connection only after the client has gone.
    QVERIFY(WaitForLines(m_journal, "connection ", 7));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(20000));
    QCOMPARE(Ask(socket, "qprocess::start\n"), QByteArray("qprocess::start\n"));
    QCOMPARE(m_process.state(), QProcess::Running);
}

void TestArchiver::switches_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<bool>("endsOnQuit");
    QTest::newRow("ignore the quit") << QByteArray(ARCHIVER_ENV_IGNORE_QUIT) << QByteArray("1")
                                     << QByteArray("qprocess::quite\n") << 0 << false;
    QTest::newRow("reply garbage") << QByteArray(ARCHIVER_ENV_REPLY_GARBAGE) << QByteArray("1")
                                   << QByteArray(kArchiverGarbage) << 0 << true;
    QTest::newRow("reply late") << QByteArray(ARCHIVER_ENV_REPLY_DELAY) << QByteArray("400")
                                << QByteArray("qprocess::quite\n") << 400 << true;
}

void TestArchiver::switches()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, answer);
    QFETCH(int, minMs);
    QFETCH(bool, endsOnQuit);
    // The pair holds a bare pointer into the fetched variable, which outlives the call.
    const int port = Start({QStringLiteral("admin"), QStringLiteral("TimeRecord")}, {{variable.constData(), value}});
    QVERIFY(port > 0);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(20000));
    QElapsedTimer clock;
    // Started after connecting, so only the time to the answer counts against minMs.
    clock.start();
    QCOMPARE(Ask(socket, "qprocess::quite\n"), answer);
    QVERIFY(clock.elapsed() >= minMs);
    if (endsOnQuit) {
        QVERIFY(Ended());
        QCOMPARE(m_process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_process.exitCode(), 0);
    } else {
        // Still answering after the quit it ignored.
        QCOMPARE(Ask(socket, "qprocess::start\n"), QByteArray("qprocess::start\n"));
        QCOMPARE(m_process.state(), QProcess::Running);
    }
}

void TestArchiver::exitsByItself()
{
    QVERIFY(Start({QStringLiteral("admin"), QStringLiteral("TimeRecord")}, {{ARCHIVER_ENV_EXIT_AFTER, "1"}}) > 0);
    QVERIFY(Ended());
    QCOMPARE(m_process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_process.exitCode(), 0);
    QVERIFY(Journal(m_journal).contains("exit by itself"));
}

void TestArchiver::neverListens()
{
    // A 0 alone could also mean that the program never started; the start line in the journal
    // rules that out.
    QCOMPARE(Start({QStringLiteral("admin"), QStringLiteral("TimeRecord")}, {{ARCHIVER_ENV_NO_LISTEN, "1"},
                                                                           {ARCHIVER_ENV_EXIT_AFTER, "1"}}),
             0);
    // It runs (until its timer ends it) without a listening socket.
    QVERIFY(WaitForLines(m_journal, "start "));
    QVERIFY(ListeningSockets(m_process.processId()).isEmpty());
    QVERIFY(Ended());
    // Checked after the program has ended, so no later line can follow.
    QCOMPARE(CountLines(m_journal, "listen"), 0);
}

QTEST_GUILESS_MAIN(TestArchiver)
#include "tst_archiver.moc"
