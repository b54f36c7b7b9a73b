// The demo's simulated devices (scripts/demodevices.sh, sourced by scripts/run.sh) live as long as the programs of
// the run: the program the script started, and the copy a log-out starts detached, which carries the run's mark. A
// program of the same folder that another run started does not hold them, and the script interrupted or killed takes
// them with it. The script runs here as run.sh runs it, on a run folder of the test's own whose ORV3 is a copy of the
// shell (so that its processes are that file's) and whose devsim only sleeps.
#include "../statewait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Alive: there and not a zombie.
bool Alive(qint64 pid)
{
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    return end > 0 && line.size() > end + 2 && line.at(end + 2) != 'Z';
}

// Waits for the state with the tests' bound (failing at its end, with the output so far).
bool WaitFor(const std::function<bool()> &holds)
{
    QElapsedTimer clock;
    clock.start();
    while (!holds()) {
        if (clock.elapsed() > StateWait::kMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

bool WriteFile(const QString &path, const QByteArray &text, bool executable = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        return false;
    f.close();
    return !executable || f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

} // namespace

class TestDemoDevices : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aLogOutsCopyKeepsThem();
    void anotherRunsProgramDoesNotHoldThem();
    void theScriptInterruptedStopsThem_data();
    void theScriptInterruptedStopsThem();

private:
    QString Path(const QString &name) const { return m_dir->filePath(name); }
    // Starts the script as run.sh runs the program at a display; its first program runs the shell's command first.
    // Waits until the devices run, unless the first program may have ended (and the devices with it) meanwhile.
    void StartScript(const QString &first, bool waitForDevices = true);
    qint64 DevicesPid() const;
    // The log-out: a copy started detached, in a session of its own, alive until the test creates the file "go" (or
    // its folder goes);
    // the program ends once the copy runs, as the program's own start of it returns once the copy is executing.
    static QString LogOutAndEnd(int status)
    {
        return QStringLiteral("setsid ./ORV3 -c 'touch ../copy; until [ -e ../go ] || [ ! -d ../bin ]; do sleep 0.1; done' &\n"
                              "until [ -e ../copy ]; do sleep 0.05; done\nexit %1")
            .arg(status);
    }
    bool ScriptWaits() const { return m_output.contains("ORV3 was started again"); }
    void ReadOutput() { m_output += m_script->readAll(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_script;
    QByteArray m_output;
    QList<qint64> m_started; // programs the test started itself, ended at its cleanup
};

void TestDemoDevices::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(Path(QStringLiteral("bin"))));
    QVERIFY(QFile::copy(QStringLiteral("/bin/bash"), Path(QStringLiteral("bin/ORV3"))));
    QVERIFY(QFile(Path(QStringLiteral("bin/ORV3"))).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // devsim's arguments as run.sh gives them: --ports-file <file> <config>; it notes its pid in the ports file.
    QVERIFY(WriteFile(Path(QStringLiteral("devsim")), "#!/bin/sh\necho $$ > \"$2\"\nexec sleep 600\n", true));
    m_output.clear();
}

void TestDemoDevices::cleanup()
{
    if (m_script) {
        m_script->kill();
        m_script->waitForFinished(StateWait::kMs);
        m_script.reset();
    }
    QFile go(Path(QStringLiteral("go")));
    go.open(QIODevice::WriteOnly);
    for (qint64 pid : m_started)
        ::kill(pid_t(pid), SIGKILL);
    m_started.clear();
    const qint64 devices = DevicesPid();
    if (devices > 0)
        ::kill(pid_t(devices), SIGKILL);
}

void TestDemoDevices::StartScript(const QString &first, bool waitForDevices)
{
    const QString script = QStringLiteral(
        "set -euo pipefail\n"
        "source \"$1/scripts/demodevices.sh\"\n"
        "demo_devices_start \"$2/devsim\" \"$2/devsim.ports\" \"$2/demo.conf\" \"$2/devsim.log\"\n"
        "cd \"$2/bin\"\n"
        "demo_run ./ORV3 -c \"$3\"\n");
    m_script.reset(new QProcess);
    m_script->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_script.get(), &QProcess::readyRead, this, &TestDemoDevices::ReadOutput);
    m_script->start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral("run.sh"),
                                             QStringLiteral(ORV3_SOURCE_DIR), m_dir->path(), first});
    QVERIFY(m_script->waitForStarted(StateWait::kMs));
    if (waitForDevices)
        QVERIFY2(WaitFor([this] { return DevicesPid() > 0 && Alive(DevicesPid()); }), m_output.constData());
}

qint64 TestDemoDevices::DevicesPid() const
{
    QFile f(Path(QStringLiteral("devsim.ports")));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().toLongLong();
}

// The program logs out: it ends and a detached copy logs in again. The devices are up while the copy runs, the
// script waits for it, and once it has ended the devices stop and the script ends with the first program's status.
void TestDemoDevices::aLogOutsCopyKeepsThem()
{
    // A log-out ends the program with 773, which a shell reads as 5.
    StartScript(LogOutAndEnd(5));
    QVERIFY2(WaitFor([this] { return ScriptWaits(); }), m_output.constData());
    // Waiting, not ended: the copy runs and the devices with it.
    QTest::qWait(1500);
    QCOMPARE(m_script->state(), QProcess::Running);
    QVERIFY(Alive(DevicesPid()));

    QVERIFY(WriteFile(Path(QStringLiteral("go")), ""));
    QVERIFY2(m_script->waitForFinished(StateWait::kMs), m_output.constData());
    QCOMPARE(m_script->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_script->exitCode(), 5);
    QVERIFY(!Alive(DevicesPid()));
}

// A program of the same folder that this run did not start (a test's, another demo's) runs on: the script ends with
// its own program, and its devices stop.
void TestDemoDevices::anotherRunsProgramDoesNotHoldThem()
{
    QProcess other;
    other.start(Path(QStringLiteral("bin/ORV3")), {QStringLiteral("-c"), QStringLiteral("sleep 600")});
    QVERIFY(other.waitForStarted(StateWait::kMs));
    m_started << other.processId();

    // The program ends once the devices have noted their pid: they were up, and the script stops them as it ends.
    StartScript(QStringLiteral("until [ -s ../devsim.ports ]; do sleep 0.05; done; exit 3"), false);
    QVERIFY2(WaitFor([this] { return m_script->state() == QProcess::NotRunning; }), m_output.constData());
    QCOMPARE(m_script->exitCode(), 3);
    QVERIFY2(!ScriptWaits(), m_output.constData());
    QVERIFY(DevicesPid() > 0);
    QVERIFY(!Alive(DevicesPid()));
    QCOMPARE(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished(StateWait::kMs);
}

void TestDemoDevices::theScriptInterruptedStopsThem_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << int(SIGINT);
    QTest::newRow("TERM") << int(SIGTERM);
    QTest::newRow("the terminal closed") << int(SIGHUP);
    QTest::newRow("killed") << int(SIGKILL);
}

// Interrupted while it waits for the copy, or killed outright: the devices go with the script, never left running.
void TestDemoDevices::theScriptInterruptedStopsThem()
{
    QFETCH(int, signal);
    StartScript(LogOutAndEnd(0));
    QVERIFY2(WaitFor([this] { return ScriptWaits(); }), m_output.constData());
    const qint64 devices = DevicesPid();
    QVERIFY(Alive(devices));
    QCOMPARE(::kill(pid_t(m_script->processId()), signal), 0);
    QVERIFY2(m_script->waitForFinished(StateWait::kMs), m_output.constData());
    QVERIFY2(WaitFor([devices] { return !Alive(devices); }), m_output.constData());
}

QTEST_MAIN(TestDemoDevices)
#include "tst_demodevices.moc"
