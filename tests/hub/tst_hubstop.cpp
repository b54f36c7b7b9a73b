// The hub's stop at a close when one of its threads does not end: the user interface's callback, which runs on the
// hub's thread, or an adapter's log-out on the login module's thread, does not return while the close waits. The
// close gives up after its bound, names the thread in the debug output and leaves the hub, its modules and every
// process-wide object that thread may use (the data manager among them) rather than free them under it; the other
// threads were asked to stop at once and ended within the bound.
#include "appcontext.h"
#include "datamanager.h"
#include "devicecutoff.h"
#include "hubdevice.h"
#include "hubtestkit.h"
#include "logicmdl.h"
#include "processexit.h"
#include "../rundeadline.h"
#include "../statewait.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <mutex>

#include <unistd.h>

namespace {

// The close's bound for the hub's threads, and the most a test lets it take.
constexpr int kCloseWithinMs = 3000;
constexpr int kHubStopBoundMs = 2000;
// An adapter's log-out that outlasts the close by far, and a configuration read the module is busy with meanwhile.
constexpr int kStuckLogoutMs = 8000;
constexpr int kConfigReadMs = 400;

// A user interface callback that holds the hub's thread until it is let go.
struct StuckCallback
{
    std::mutex mutex;
    std::condition_variable wake;
    bool entered = false;
    bool letGo = false;

    static int Callback(MdlMessage *, void *user)
    {
        auto *self = static_cast<StuckCallback *>(user);
        std::unique_lock<std::mutex> lock(self->mutex);
        self->entered = true;
        self->wake.notify_all();
        self->wake.wait(lock, [self] { return self->letGo; });
        return 0;
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return wake.wait_for(lock, std::chrono::seconds(30), [this] { return entered; });
    }
    void LetGo()
    {
        std::lock_guard<std::mutex> lock(mutex);
        letGo = true;
        wake.notify_all();
    }
};

// What the process writes to its standard error while the step runs.
template <typename Step>
QByteArray ErrorOutputOf(Step step)
{
    QTemporaryFile file;
    if (!file.open())
        return QByteArray();
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file.handle(), STDERR_FILENO);
    step();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    file.seek(0);
    return file.readAll();
}

} // namespace

class TestHubStop : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
        CAppContext::SetProgramFolder(m_dir.path() + QStringLiteral("/bin"));
    }

    void cleanup() { CAppContext::ReleaseInstance(); }

    void closeGivesUpOnAThreadThatDoesNotEnd()
    {
        CAppContext *ctx = CAppContext::GetInstance();
        CLogicMdl *hub = ctx->GetLogicMdl();
        StuckCallback stuck;
        // A failed check still lets the hub's thread go, so the test ends rather than hang at its exit.
        struct LetGoAtEnd
        {
            StuckCallback &stuck;
            ~LetGoAtEnd() { stuck.LetGo(); }
        } letGoAtEnd{stuck};
        hub->SetUiCallback(&StuckCallback::Callback, &stuck);
        MdlMessage note = MdlZeroed();
        note.kind = MDL_KIND_NOTIFY;
        note.code = 7;
        note.srcModule = MDL_MODULE_PLAYBACK;
        note.dstModule = MDL_MODULE_UI;
        hub->PushMsg(note);
        QVERIFY(stuck.WaitEntered());

        QElapsedTimer clock;
        clock.start();
        const QByteArray log = ErrorOutputOf([ctx] {
            RunDeadline deadline(5 * kCloseWithinMs, "the hub's release");
            ctx->ReleaseLogicMdl();
        });
        const qint64 took = clock.elapsed();
        qInfo("the release took %lld ms", static_cast<long long>(took));
        QVERIFY2(took < kCloseWithinMs, log.constData());
        QVERIFY2(log.contains("hub: the close gave up waiting on the hub thread after "), log.constData());
        QVERIFY2(log.contains("hub: left running, not deleted"), log.constData());
        QVERIFY(!ctx->HasLogicMdl());
        // The modules were stopped all the same.
        for (int module : {MDL_MODULE_LIVE, MDL_MODULE_LOGIN, MDL_MODULE_CONFIG, MDL_MODULE_TALK, MDL_MODULE_PLAYBACK})
            QVERIFY2(hub->Module(module)->isFinished(), QByteArray::number(module).constData());

        // Let go, the hub's thread ends on its stop, and the hub can go.
        stuck.LetGo();
        QVERIFY(hub->wait(30000));
        delete hub;
        QVERIFY(!CProcessExit::ThreadsLeftRunning());
    }

    // Device 7 logged in; its log-out to log in again (as the device controller answers a loss) sits in the adapter
    // on the login module's log-out thread while the configuration module works through a queue of reads, and the
    // close comes, as the window's does: the hub's release, then the data manager's.
    void closeLeavesAStuckModuleAndWhatItUses()
    {
        CAppContext::ReleaseInstance();
        HubTestKit kit({0}, true);
        QVERIFY2(kit.Ok(), qPrintable(kit.Error()));
        kit.LoadDevices({TestDevice(7, 0, "127.0.0.1")});
        FakeAdapter adapter = kit.Adapter(0);
        UiRecords ui;
        CLogicMdl *hub = new CLogicMdl;
        // Whatever a check says, the log-out returns by itself and its thread is joined before the kit goes.
        struct EndAtLast
        {
            CLogicMdl *&hub;
            FakeAdapter adapter;
            ~EndAtLast()
            {
                adapter.Script("logout-ms", 0);
                if (hub)
                    delete hub;
                CDeviceCutOff::JoinLeftWork(StateWait::kMs);
            }
        } endAtLast{hub, adapter};
        hub->SetUiCallback(&UiRecords::Callback, &ui);
        CDataManager *dm = CDataManager::GetInstance();
        MdlMessage added = Notify(203, 7);
        hub->PostRequest(&added);
        WAIT_VERIFY(dm->GetLoginState(7) == 2);
        int handle = 0;
        {
            DeviceRef device(dm->GetDevice(7));
            QVERIFY(device);
            handle = device->LoginHandle;
        }
        adapter.TakeJournal();
        adapter.Script("config-ms", kConfigReadMs);
        for (int i = 0; i < 20; ++i) {
            MdlMessage read = Request(264, 7, quint32(100 + i));
            hub->PostRequest(&read);
        }
        adapter.Script("logout-ms", kStuckLogoutMs);
        MdlMessage logout = Notify(206, 7);
        logout.param[7] = handle;
        logout.param[1] = 13;
        hub->PostRequest(&logout);
        QByteArray journal;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (const QByteArray &line : adapter.TakeJournal())
                             journal += line + '\n';
                         return journal.contains("logout " + QByteArray::number(handle)) && journal.contains("get ");
                     },
                     30000),
                 journal.constData());

        const int made = CProcessExit::Registrations(CProcessExit::DataManager);
        QElapsedTimer clock;
        clock.start();
        const QByteArray log = ErrorOutputOf([&hub] {
            RunDeadline deadline(5 * kCloseWithinMs, "the hub's release");
            CLogicMdl::Release(hub, kHubStopBoundMs);
            hub = nullptr;
            CDataManager::ReleaseInstance();
        });
        const qint64 took = clock.elapsed();
        qInfo("the release took %lld ms", static_cast<long long>(took));
        QVERIFY2(took < kCloseWithinMs, log.constData());
        // The module's own thread waited on no device: it ended, and the hub went; the log-out is left running
        // (it uses only its adapter), counted until it returns.
        QVERIFY2(!log.contains("hub: the close gave up waiting on the login thread"), log.constData());
        QVERIFY2(log.contains("hub: the close gave up waiting on the device log-outs after "), log.constData());
        // Asked to stop together with the login module, the busy configuration module ended within the bound too.
        QVERIFY2(!log.contains("gave up waiting on the configuration thread"), log.constData());
        QVERIFY(CProcessExit::ThreadsLeftRunning());
        QVERIFY2(CProcessExit::Registrations(CProcessExit::DataManager) == made,
                 "a data manager was made after its release");

        adapter.Script("logout-ms", 0);
        WAIT_VERIFY(!CProcessExit::ThreadsLeftRunning());
        QCOMPARE(CDeviceCutOff::JoinLeftWork(StateWait::kMs), 0);
        QCOMPARE(CProcessExit::Registrations(CProcessExit::DataManager), made);
    }
};

QTEST_GUILESS_MAIN(TestHubStop)
#include "tst_hubstop.moc"
