// The fixture's devsim and its P2P peers end with the process that started them, however it ends: a test killed
// at its time-out leaves no devsim behind holding its ports.
//
// The starter is this program run again with --start-devsim: it starts a devsim with a P2P device, tells the ids
// of devsim and of its children on its standard output, and waits to be ended.
#include "devsimfixture.h"
#include "../statewait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const char *kConfig = "p2p-port = 0\n"
                      "[device cam]\n"
                      "make = rowan\n"
                      "channels = 1\n"
                      "p2p-id = CAM-FIXTURE\n"
                      "p2p-version = 40\n";

// Running and not a zombie (an orphan's end may never be collected where the first process does not).
bool Alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line.at(close + 2) != 'Z';
}

// A process's children, from every thread of it.
QList<qint64> Children(qint64 pid)
{
    QList<qint64> all;
    for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &id : f.readAll().simplified().split(' '))
                if (!id.isEmpty())
                    all << id.toLongLong();
    }
    return all;
}

int StartDevsimAndWait(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CDevsimFixture sim;
    if (!sim.Start(QString::fromLatin1(kConfig))) {
        std::printf("failed %s\n", qPrintable(sim.Error()));
        return 1;
    }
    // The peers register with devsim's server soon after it is ready; they are its children from its start.
    QByteArray line = "started " + QByteArray::number(sim.ProcessId());
    for (qint64 child : Children(sim.ProcessId()))
        line += ' ' + QByteArray::number(child);
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

class TestDevsimFixture : public QObject
{
    Q_OBJECT

private slots:
    // The starter killed (as a test at its time-out is): devsim and its peers end too.
    void devsimEndsWithItsStarter()
    {
        QProcess starter;
        starter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        starter.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start-devsim")});
        QVERIFY(starter.waitForStarted(StateWait::kMs));
        QByteArray line;
        WAIT_VERIFY((line += starter.readAllStandardOutput()).contains('\n') || starter.state() != QProcess::Running);
        const QList<QByteArray> words = line.trimmed().split(' ');
        QVERIFY2(words.value(0) == "started" && words.size() >= 3, line.constData());
        QList<qint64> started;
        for (const QByteArray &word : words.mid(1))
            started << word.toLongLong();
        // Whatever the check finds, none is left to the next test.
        struct Leftovers
        {
            const QList<qint64> &pids;
            ~Leftovers()
            {
                for (qint64 pid : pids)
                    if (Alive(pid))
                        ::kill(pid_t(pid), SIGKILL);
            }
        } leftovers{started};

        ::kill(pid_t(starter.processId()), SIGKILL);
        QVERIFY(starter.waitForFinished(StateWait::kMs));
        const auto anyAlive = [&started] {
            for (qint64 pid : started)
                if (Alive(pid))
                    return true;
            return false;
        };
        WAIT_VERIFY2(!anyAlive(), "devsim or a peer outlived the process that started it");
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--start-devsim") == 0)
        return StartDevsimAndWait(argc, argv);
    QCoreApplication app(argc, argv);
    TestDevsimFixture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_devsimfixture.moc"
