#include "programend.h"

#include "appcontext.h"
#include "core/processexit.h"
#include "datamanager.h"
#include "hub/devicecutoff.h"
#include "media/decodechannel.h"
#include "media/netsdkinterface.h"
#include "media/sdkmanager.h"
#include "mydevicefiltermodel.h"
#include "mydevicelistmodel.h"
#include "recordindexdb.h"
#include "userdevicemodel.h"

#include "datamanagerstop.h"
#include "debugout.h"
#include "displayconnection.h"
#include "exitstatus.h"
#include "startdeadline.h"
#include "storednotices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cstring>

#include <pthread.h>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kExitingWaitMs = 200;
constexpr int kPoolWaitMs = 1000;
// Holds the end step at its start for that many milliseconds (tests that send a signal while it runs).
const char kPauseVariable[] = "ORV3_TEST_PAUSE_IN_END_MS";
// Holds the process's end after the end step (tests that send a signal then).
const char kExitPauseVariable[] = "ORV3_TEST_PAUSE_AT_APP_END_MS";

const char kEndedFromOutside[] = "program end: the process was ended from outside the program";

// What Qt's X plugin writes right before it calls exit(1) on a broken display connection (both of its paths).
const char kDisplayLost[] = "The X11 connection broke";

// Ends entered from inside an end (each goes on with the step after the one cut into) before the process just ends.
constexpr int kMostNestedEnds = 16;

// Never freed: an exit() may come while static objects go.
std::function<void(int)> *g_endFromOutside = new std::function<void(int)>;
// Those below are constant-initialised: an exit() may come before the program's own static objects are made (a
// library's thread started by its constructor).
std::atomic<bool> g_endInPlace{false};
std::atomic<bool> g_mainEnded{false};
std::atomic<int> g_endsFromOutside{0};
std::atomic<bool> g_runUnderWay{false};
std::atomic<bool> g_endProcessUnderWay{false};
// The program's own main thread and process, taken at its first instruction.
pthread_t g_mainThread = 0;
pid_t g_programPid = 0;
QtMessageHandler g_previousHandler = nullptr;

bool OnMainThread()
{
    return ::pthread_equal(::pthread_self(), g_mainThread) != 0;
}

// The program's first instruction: run before any library's constructor, so before any thread of theirs.
void TakeFirstInstruction(int, char **, char **)
{
    g_mainThread = ::pthread_self();
    g_programPid = ::getpid();
}

// Writes that line whole, with no stream or allocation (the process may be anywhere in its start).
void TellRaw(const char *line)
{
    const size_t length = std::strlen(line);
    char text[256];
    if (length + 1 >= sizeof text)
        return;
    std::memcpy(text, line, length);
    text[length] = '\n';
    ssize_t written = ::write(STDERR_FILENO, text, length + 1);
    (void)written;
}

void OnQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_previousHandler)
        g_previousHandler(type, context, text);
    if (type == QtWarningMsg && !g_mainEnded.load() && text.startsWith(QLatin1String(kDisplayLost)))
        CProgramEnd::EndFromOutside("program end: the display went away", 1);
}

// The end takes the status of an exit() that waits on another thread (-1: none).
void TellParked(int parked)
{
    if (parked >= 0)
        OutputDebugText(QStringLiteral("%1: a library's exit() on another thread gives the status %2")
                            .arg(QLatin1String(kEndedFromOutside))
                            .arg(parked));
}

// A step of the end under way: entered again from inside itself (an exit() there), it never finishes, so what it
// stopped may still run.
class StepUnderWay
{
public:
    explicit StepUnderWay(std::atomic<bool> &underWay)
        : m_underWay(underWay)
    {
        if (m_underWay.exchange(true))
            CProcessExit::CountThreadLeftRunning();
    }
    ~StepUnderWay() { m_underWay = false; }

private:
    std::atomic<bool> &m_underWay;
};

} // namespace

__attribute__((section(".preinit_array"), used)) static void (*g_firstInstruction)(int, char **, char **) =
    &TakeFirstInstruction;

CProgramEnd::CProgramEnd()
{
    g_previousHandler = qInstallMessageHandler(&OnQtMessage);
    g_endInPlace = true;
}

void CProgramEnd::SetEndFromOutside(std::function<void(int)> end)
{
    *g_endFromOutside = std::move(end);
}

void CProgramEnd::TakeExit(int status)
{
    // A child forked by a library (D-Bus's autolaunch) or by the program, before its exec: the exit handlers and
    // static objects it copied are the program's, and run there they act as in the program (Qt D-Bus's aborts outside
    // the process it was made in, leaving a crash report and a core as if the program had crashed). The child ends
    // at once, with its status; getpid() and _exit() are async-signal-safe, as a child of a threaded process needs,
    // and the check sees a fork from any library, however made.
    if (g_programPid != 0 && ::getpid() != g_programPid)
        ::_exit(status);
    // Main's own exit once the program has ended: the C library's exit.
    if (g_mainEnded.load() && OnMainThread())
        return;
    if (g_endInPlace.load() && !g_mainEnded.load())
        EndFromOutside(kEndedFromOutside, status);
    // The display went away while the application object was made: that is why.
    if (const char *display = CDisplayConnection::LostWhileMaking())
        EndEarly(display, status);
    EndEarly(kEndedFromOutside, status);
}

void CProgramEnd::EndEarly(const char *why, int code)
{
    TellRaw(why);
    // Once main has left, its end wrote every save: the process ends at once, around the C library's exit.
    if (g_mainEnded.load())
        CExitStatus::EndNow(code);
    // Before the end is in place nothing of the user's is loaded: what the start told is kept.
    CStartDeadline::EndNow(code);
}

void CProgramEnd::EndFromOutside(const char *why, int code)
{
    if (!OnMainThread()) {
        // The window's thread ends the process, with this status (whatever end is under way); this one stays here
        // until then. Nothing it may use is freed and nobody waits for it (an adapter's clean-up joining it would
        // wait for ever).
        CProcessExit::CountThreadLeftRunning();
        switch (CExitStatus::Park(code)) {
        case CExitStatus::Parked::EndsItself:
            EndEarly(why, code);
        case CExitStatus::Parked::Kept:
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [why, code] { EndFromOutside(why, code); }, Qt::QueuedConnection);
            break;
        case CExitStatus::Parked::Waits:
            break;
        }
        for (;;)
            ::pause();
    }
    // Entered again from inside the end (an exit() in one of its steps, the broken display met again): the end goes
    // on with the steps after the one cut into, each entered once, so it stays whole. The step cut into never
    // finishes: what it stopped may still run, and nothing it may use is freed.
    const int depth = g_endsFromOutside.fetch_add(1);
    if (depth >= kMostNestedEnds)
        ExitNow(code);
    if (depth > 0)
        CProcessExit::CountThreadLeftRunning();
    OutputDebugText(depth == 0 ? why : "program end: entered again from inside the end, which goes on");
    if (*g_endFromOutside)
        (*g_endFromOutside)(code);
    EndBeforeWindow(code);
}

void CProgramEnd::EndBeforeWindow(int code)
{
    EndWithoutWindow();
    ExitNow(code);
}

void CProgramEnd::EndWithoutWindow()
{
    BeginEnd();
    // Notices still waiting are kept for the next start.
    StoredNotices::BeginClose();
    Run();
    TellThreadsLeft();
}

void CProgramEnd::ExitNow(int code)
{
    g_mainEnded = true;
    // A library's exit() during the end wins over the end's own code.
    CExitStatus::EndNow(code);
}

void CProgramEnd::Run()
{
    const StepUnderWay underWay(g_runUnderWay);
    // What a thread left running may use stays; the data manager's own threads and stores, which wait on no
    // device module, stop and are let go all the same.
    if (CProcessExit::ThreadsLeftRunning()) {
        StopDataManagerWork(CDataManager::ExistingInstance());
        return;
    }
    // Each release below deletes only an instance that exists; none makes one.
    // The hub and its module threads, before anything they read.
    CAppContext::ReleaseInstance();
    CMyDeviceFilterModel::ReleaseInstance();
    CMyDeviceListModel::ReleaseInstance();
    CUserDeviceModel::ReleaseInstance();
    CRecordIndexDB::ReleaseInstance();
    // The log's purge and journal threads and the device lists' save loops; what waits is written.
    CDataManager::ReleaseInstance();
    StopAdapters();
}

void CProgramEnd::StopAdapters()
{
    // Every adapter's SDK is cleaned up here, once, whatever cut-offs set it up again since: the hub and its logins
    // are gone, so nothing waits on a device any more, and the adapters' own threads end inside main rather than in
    // the exit handlers.
    static std::atomic<bool> adaptersCleaned{false};
    if (!adaptersCleaned.exchange(true))
        for (CNetSdkInterface *adapter : CSdkManager::GetInstance()->NetSdks())
            adapter->UnInitSDK();
    // Look-ups a close cut off, ended by the cut-off, and joined here.
    CDeviceCutOff::JoinLeftWork();
    // The panes' display work queued after the loop's end: nothing posts it any more.
    DeliverQueuedDisplayWork();
    // Qt's own pool (its picture scaling and conversions): its idle threads are joined now rather than by the exit
    // handlers.
    QThreadPool::globalInstance()->waitForDone(kPoolWaitMs);
}

CProgramEnd::~CProgramEnd()
{
    EndWithoutWindow();
    // A thread that called exit() waits for the window's thread, which did not take it up before main's end: the
    // process ends here, with its code, rather than run the exit handlers around it.
    if (!CExitStatus::LeaveMain()) {
        TellParked(CExitStatus::Decide());
        ExitNow(0);
    }
    // What main does from here on is the process's own end; a later exit() on another thread ends it at once.
    g_mainEnded = true;
}

void CProgramEnd::BeginEnd()
{
    // The end step takes the request from here, every wait of it bounded.
    CStartDeadline::Disarm();
    OutputDebugText(QStringLiteral("program end: stopping the program's threads"));
    const int pauseMs = qBound(0, qEnvironmentVariableIntValue(kPauseVariable), 60000);
    if (pauseMs > 0)
        QThread::msleep(static_cast<unsigned long>(pauseMs));
}

void CProgramEnd::EndProcess(const std::function<int()> &beforeExit)
{
    // Never returns: under way from here to the process's end.
    const StepUnderWay underWay(g_endProcessUnderWay);
    BeginEnd();
    if (CProcessExit::ThreadsLeftRunning()) {
        OutputDebugText(QStringLiteral("program end: a thread was left running; the process ends around it"));
    } else {
        // The window's close stopped the data manager's threads and left what it holds; the adapters' threads end.
        StopAdapters();
        TellThreadsLeft();
    }
    // A library's exit() during the end decides the code: a log-out's new copy does not start. From here a later
    // one waits for this end.
    const int parked = CExitStatus::Decide();
    TellParked(parked);
    const int code = parked >= 0 ? parked : beforeExit ? beforeExit() : 0;
    // Held there for tests that send a signal at the very end.
    const int pauseMs = qBound(0, qEnvironmentVariableIntValue(kExitPauseVariable), 60000);
    if (pauseMs > 0) {
        OutputDebugText(QStringLiteral("the process ends"));
        QThread::msleep(static_cast<unsigned long>(pauseMs));
    }
    ExitNow(code);
}

void CProgramEnd::TellThreadsLeft()
{
    // A thread joined a moment ago may still be on its way out of the system's thread functions.
    // Threads that stay (none of this program's) do not hold it: the wait ends once the count stops falling.
    int last = OtherThreads();
    for (int i = 0, still = 0; i < kExitingWaitMs / 5 && last > 0 && still < 4; ++i) {
        QThread::msleep(5);
        const int now = OtherThreads();
        still = now < last ? 0 : still + 1;
        last = now;
    }
    QStringList names;
    const int left = OtherThreads(&names);
    OutputDebugText(QStringLiteral("threads left at the end: %1%2")
                        .arg(left)
                        .arg(names.isEmpty() ? QString() : QStringLiteral(" (") + names.join(QLatin1Char(',')) + QLatin1Char(')')));
}

int CProgramEnd::OtherThreads(QStringList *names)
{
    const QString self = QString::number(qlonglong(::syscall(SYS_gettid)));
    int count = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task == self)
            continue;
        ++count;
        if (names) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            if (comm.open(QIODevice::ReadOnly))
                names->append(QString::fromUtf8(comm.readAll().trimmed()));
        }
    }
    return count;
}
