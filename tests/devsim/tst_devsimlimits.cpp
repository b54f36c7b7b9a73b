// The devsim client at the process's limits, as the SDK stand-ins meet them on a large site: a connect that can have
// no socket (the open-file limit reached) or no reader thread (the process limit reached) fails with NoResources,
// leaves nothing open and nothing running, never ends the program, and the next connect works once there is room.
#include "devsimclient.h"
#include "devsimfixture.h"
#include "../statewait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace devsim;

namespace {

const char *kConfig = R"(
[device dvr]
make = rowan
password = 1234
kind = DVR
channels = 1
)";

// What the child of a "no thread" row found, as its exit status.
enum ChildStep { ChildOk = 0, ChildNoDrop = 10, ChildNotFailed, ChildLeftOpen, ChildNotAgain, ChildNoLogin };

int OpenFiles()
{
    const QDir folder(QStringLiteral("/proc/self/fd"));
    return folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

// The lowest descriptor number free now: a limit of it leaves no room for one more.
rlim_t LowestFreeDescriptor()
{
    const int fd = ::dup(0);
    ::close(fd);
    return rlim_t(fd);
}

// In a child of its own, as an ordinary user (a limit on processes does not bind the superuser) allowed no thread
// beyond its own: the connect fails, leaves no descriptor open, and once the limit is raised again the same client
// connects and logs in. The status says which step went wrong; a thrown std::system_error aborts the child.
int ConnectWithoutThreadsInChild(const std::string &address, int port)
{
    // An abort ends the child as it is, not through the test's crash handler, which needs a process of its own.
    for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        ::signal(s, SIG_DFL);
    rlimit room{};
    ::getrlimit(RLIMIT_NPROC, &room);
    const rlimit none{1, room.rlim_max};
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0
        || ::setrlimit(RLIMIT_NPROC, &none) != 0)
        return ChildNoDrop;
    Client client;
    const int before = OpenFiles();
    if (client.Connect(address, port, 5000) != NoResources)
        return ChildNotFailed;
    if (OpenFiles() != before)
        return ChildLeftOpen;
    ::setrlimit(RLIMIT_NPROC, &room);
    if (client.Connect(address, port, 5000) != Ok)
        return ChildNotAgain;
    return client.Login("rowan", "admin", "1234", nullptr, 30000) == Ok ? ChildOk : ChildNoLogin;
}

} // namespace

class TstDevsimLimits : public QObject
{
    Q_OBJECT
private:
    CDevsimFixture m_sim;

private slots:
    void initTestCase() { QVERIFY2(m_sim.Start(QString::fromLatin1(kConfig)), qPrintable(m_sim.Error())); }
    void cleanupTestCase() { m_sim.Stop(); }

    // No descriptor left for a socket: lowered in this process after its start, then given back.
    void connectWithoutASocket()
    {
        const std::string address = m_sim.DeviceAddress("dvr").toStdString();
        const int port = m_sim.DevicePort("dvr");
        rlimit was{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &was), 0);
        Client client;
        const int before = OpenFiles();
        rlimit full = was;
        full.rlim_cur = LowestFreeDescriptor();
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &full), 0);
        const int result = client.Connect(address, port, 5000);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &was), 0);
        QCOMPARE(result, int(NoResources));
        QCOMPARE(OpenFiles(), before);
        QCOMPARE(client.Connect(address, port, 5000), int(Ok));
        QCOMPARE(client.Login("rowan", "admin", "1234", nullptr, 30000), int(Ok));
    }

    // No thread left for the connection's reader: the process limit, in a child.
    void connectWithoutAThread()
    {
        const std::string address = m_sim.DeviceAddress("dvr").toStdString();
        const int port = m_sim.DevicePort("dvr");
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0)
            ::_exit(ConnectWithoutThreadsInChild(address, port));
        int status = 0;
        QElapsedTimer waited;
        waited.start();
        pid_t ended = 0;
        while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && waited.elapsed() < StateWait::kMs)
            QTest::qWait(20);
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            QFAIL("the child did not end");
        }
        QCOMPARE(ended, child);
        QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("the child ended by signal %1").arg(WTERMSIG(status))));
        QCOMPARE(WEXITSTATUS(status), int(ChildOk));
    }
};

QTEST_GUILESS_MAIN(TstDevsimLimits)
#include "tst_devsimlimits.moc"
