// The hub's stop at a close when one of its threads does not end: here the user interface's callback, which runs on
// the hub's thread, does not return while the close waits. The close gives up after its bound, names the thread in
// the debug output and leaves the hub rather than destroy it under that thread.
#include "appcontext.h"
#include "logicmdl.h"
#include "../rundeadline.h"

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
    }
};

QTEST_GUILESS_MAIN(TestHubStop)
#include "tst_hubstop.moc"
