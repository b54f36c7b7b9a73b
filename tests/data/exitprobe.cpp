// A program that makes the process-wide objects that own threads and returns from main without releasing them, as
// a test that forgets to release them does. Its arguments: a folder (bin/ and User/ are made in it) and what to leave:
//   log      the data manager, logged in, its log's threads busy
//   index    that and the recording index
//   hub      that and the application context's command hub
// Exit status 0: every thread of the program had ended before the process's static objects went. 3: threads were
// still running then (each of them may run into something that has gone: Qt's SQL registry, the log's file).
#include "appcontext.h"
#include "datamanager.h"
#include "logrows.h"
#include "recordindexdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

int RunningThreads()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// Made before anything of Qt's, so it goes after all of it: the last look at the process.
struct ExitWatch
{
    ~ExitWatch()
    {
        // A thread joined a moment ago may still be on its way out of the system's thread functions.
        QElapsedTimer t;
        t.start();
        int threads = RunningThreads();
        while (threads > 1 && t.elapsed() < 2000) {
            ::usleep(10000);
            threads = RunningThreads();
        }
        if (threads > 1) {
            std::fprintf(stderr, "threads still running as the static objects went: %d\n", threads - 1);
            std::fflush(stderr);
            ::_exit(3);
        }
        std::fprintf(stderr, "no thread left\n");
    }
};

} // namespace

int main(int argc, char *argv[])
{
    static ExitWatch watch;
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString what = QString::fromLatin1(argv[2]);
    QDir(root).mkpath(QStringLiteral("bin"));
    QDir(root).mkpath(QStringLiteral("User/admin"));

    CDataManager *dm = CDataManager::GetInstance();
    dm->SetProgramFolder(root + QStringLiteral("/bin"));
    dm->m_userName = QStringLiteral("admin");
    dm->m_userFolder = root + QStringLiteral("/User/admin");
    dm->LoadAll();
    if (dm->m_logDb.DatabasePath().isEmpty())
        return 4;
    // The purge thread passes without a pause, and rows wait for it.
    dm->m_logDb.SetPassInterval(1);
    for (int i = 0; i < 200; ++i)
        dm->m_logDb.InsertAlarm(Alarm(10, 1, 1, 1700000000 + i));
    if (what == QLatin1String("index") || what == QLatin1String("hub")) {
        CRecordIndexDB::SetProgramFolder(root + QStringLiteral("/bin"));
        if (!CRecordIndexDB::GetInstance()->IsOpen())
            return 5;
        CRecordIndexDB::GetInstance()->StartRecycle(false, false);
    }
    if (what == QLatin1String("hub")) {
        CAppContext::SetProgramFolder(root + QStringLiteral("/bin"));
        CAppContext::GetInstance()->GetLogicMdl();
    }
    std::fprintf(stderr, "left with %d threads\n", RunningThreads() - 1);
    return 0;
}
