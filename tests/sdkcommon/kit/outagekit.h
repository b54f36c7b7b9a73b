// What the device-outage tests of the other makes' adapters share: the plug-in's
// exports, a live-frame counter, the process's thread and descriptor counts, the
// SDK stand-ins' retry threads, and taking a devsim device away for a while.
#pragma once

#include "devsimfixture.h"
#include "kovodevsim.h"
#include "kovointerface.h"
#include "../../statewait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>
#include <atomic>
#include <dlfcn.h>
#include <functional>

namespace SdkTestKit {

struct AdapterExports {
    void *lib = nullptr;
    PFN_Kovo_InitSDK init = nullptr;
    PFN_Kovo_UnInitSDK uninit = nullptr;
    PFN_Kovo_LoginDevice login = nullptr;
    PFN_Kovo_Logout logout = nullptr;
    PFN_Kovo_StartRealPlay startLive = nullptr;
    PFN_Kovo_StopRealPlay stopLive = nullptr;
    PFN_Kovo_SetMessageCallback setCallback = nullptr;

    bool Load(const char *path)
    {
        lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
        BindExport(lib, "Kovo_InitSDK", &init);
        BindExport(lib, "Kovo_UnInitSDK", &uninit);
        BindExport(lib, "Kovo_LoginDevice", &login);
        BindExport(lib, "Kovo_Logout", &logout);
        BindExport(lib, "Kovo_StartRealPlay", &startLive);
        BindExport(lib, "Kovo_StopRealPlay", &stopLive);
        BindExport(lib, "Kovo_SetMessageCallback", &setCallback);
        return init && uninit && login && logout && startLive && stopLive && setCallback;
    }
};

// The SDK's reconnect set-up call, bound in the SDK library the plug-in loaded (the same path gives the same copy).
using ReconnectFn = int (*)(uint32_t intervalMs, int enable);
inline ReconnectFn BindReconnect(const char *sdkPath, const char *name)
{
    void *sdk = dlopen(sdkPath, RTLD_NOW | RTLD_LOCAL);
    return sdk ? reinterpret_cast<ReconnectFn>(dlsym(sdk, name)) : nullptr;
}

// Counts the frames of one live stream and the calls that came with another handle.
struct LiveCount {
    std::atomic<int> frames{0};
    std::atomic<int> handle{0};
    std::atomic<int> otherHandles{0};
};

inline void OnLiveCount(int stream, int, unsigned char *, int, void *user)
{
    LiveCount *count = static_cast<LiveCount *>(user);
    // The first frames may come before the start's caller has learnt the handle; only a frame under another handle
    // than the one it was given counts.
    const int handle = count->handle.load();
    if (handle != 0 && stream != handle)
        count->otherHandles++;
    count->frames++;
}

inline int ThreadCount()
{
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

inline int DescriptorCount()
{
    return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

// Threads of the SDK stand-ins that are making a lost login again.
inline int RetryThreads()
{
    int n = 0;
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "sdk-relogin")
            ++n;
    }
    return n;
}

// The most threads and descriptors seen while a device was away.
struct Peak {
    int threads = 0;
    int descriptors = 0;
};

// Takes the device away ("away": it closes and refuses connections; "silent": it stops answering; "drop": it
// closes the connections and takes new ones at once), keeps it so for the time given, noting the process's
// peak counts, and brings it back with its journal cleared (a login waiting for a silent device completes at once).
inline bool Outage(CDevsimFixture &sim, const QString &device, const QString &how, int ms, Peak *peak)
{
    if (!sim.CommandOk(how + " " + device))
        return false;
    QElapsedTimer timer;
    timer.start();
    do {
        peak->threads = qMax(peak->threads, ThreadCount());
        peak->descriptors = qMax(peak->descriptors, DescriptorCount());
        QTest::qWait(100);
    } while (timer.elapsed() < ms);
    return sim.ClearJournal(device) && sim.Back(device);
}

// One make's device and plug-in in an outage test.
struct OutageTarget {
    CDevsimFixture *sim = nullptr;
    AdapterExports *adapter = nullptr;
    ReconnectFn reconnect = nullptr;
    QString device;
    const char *password = "";
    int channel = 0;
    int intervalMs = 0;                 // the reconnect interval the test set
    std::function<void()> initAgain;    // sets the plug-in up again after a clean-up

    int Login() const { return LoginDevsim(adapter->login, *sim, device, password); }
    // From a device's return to its data again: one interval, a login and the opens, on a loaded machine.
    int BackWithinMs() const { return intervalMs + 30000; }
};

// The outages every make is tried with: how the device goes (see Outage) and for how long.
inline void AddOutageRows()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("outageMs");
    QTest::newRow("away 3 s") << "away" << 3000;
    QTest::newRow("away 40 s") << "away" << 40000;
    QTest::newRow("stops answering") << "silent" << 8000;
    QTest::newRow("connection dropped") << "drop" << 0;
}

// What ends the retries: a logout, or the SDK's clean-up.
inline void AddRetryEndRows()
{
    QTest::addColumn<bool>("cleanup");
    QTest::newRow("logout") << false;
    QTest::newRow("clean-up") << true;
}

// Runs the checks inside the current test function (false when one failed): a live stream on the device runs,
// the device is taken away (see Outage) and brought back, and frames arrive again on the same stream handle, with
// as many threads and descriptors as before and no more than two more while it was away. The hooks add what the
// make carries besides (alarms, talk): before runs on the running login, after once the frames are back.
inline bool LiveComesBack(const OutageTarget &t, const QString &how, int outageMs,
                          const std::function<void(int login)> &before = nullptr,
                          const std::function<void(int login)> &after = nullptr)
{
    LiveCount live;
    const int login = t.Login();
    int stream = 0;
    // Whatever fails, nothing calls into this frame once it is left.
    auto close = qScopeGuard([&] {
        if (stream)
            t.adapter->stopLive(stream, 0, 0);
        if (login)
            t.adapter->logout(login);
    });
    [&] {
        QVERIFY(login > 0);
        int error = 0;
        stream = t.adapter->startLive(login, t.channel, 0, 0, &OnLiveCount, &live, &error);
        QVERIFY(stream > 0);
        live.handle = stream;
        WAIT_VERIFY(live.frames >= 10);
        if (before)
            before(login);
        if (QTest::currentTestFailed())
            return;
        const int threads = ThreadCount();
        const int descriptors = DescriptorCount();

        Peak peak;
        QVERIFY(Outage(*t.sim, t.device, how, outageMs, &peak));
        QElapsedTimer back;
        back.start();
        const int framesAtReturn = live.frames;
        QTRY_VERIFY_WITH_TIMEOUT(live.frames > framesAtReturn, t.BackWithinMs());
        qInfo("first frame %lld ms after the device's return", static_cast<long long>(back.elapsed()));
        WAIT_VERIFY(live.frames >= framesAtReturn + 25);
        QVERIFY(t.sim->WaitForJournal(t.device, QString("stream-start %1 main").arg(t.channel)));
        QCOMPARE(live.otherHandles.load(), 0);
        if (after)
            after(login);
        if (QTest::currentTestFailed())
            return;

        // However long the device was away, what the retries used is given back.
        QVERIFY2(peak.threads <= threads + 2,
                 qPrintable(QString("%1 threads, %2 before").arg(peak.threads).arg(threads)));
        QVERIFY2(peak.descriptors <= descriptors + 2,
                 qPrintable(QString("%1 descriptors, %2 before").arg(peak.descriptors).arg(descriptors)));
        WAIT_COMPARE(ThreadCount(), threads);
        QCOMPARE(DescriptorCount(), descriptors);
        QCOMPARE(RetryThreads(), 0);
    }();
    return !QTest::currentTestFailed();
}

// With reconnecting switched off, a login lost to an outage stays lost: no login is tried, no frame comes.
inline bool ReconnectOffLeavesLoginLost(const OutageTarget &t)
{
    LiveCount live;
    int login = 0;
    int stream = 0;
    auto close = qScopeGuard([&] {
        t.reconnect(t.intervalMs, 1);
        if (stream)
            t.adapter->stopLive(stream, 0, 0);
        if (login)
            t.adapter->logout(login);
    });
    [&] {
        QVERIFY(t.reconnect(t.intervalMs, 0));
        login = t.Login();
        QVERIFY(login > 0);
        int error = 0;
        stream = t.adapter->startLive(login, t.channel, 0, 0, &OnLiveCount, &live, &error);
        QVERIFY(stream > 0);
        WAIT_VERIFY(live.frames >= 10);
        Peak peak;
        QVERIFY(Outage(*t.sim, t.device, "away", 3000, &peak));
        const int framesAtReturn = live.frames;
        // Nothing may come in several intervals; the device's journal shows whether a login was even tried.
        QTest::qWait(4 * t.intervalMs);
        QCOMPARE(live.frames.load(), framesAtReturn);
        const QString journal = t.sim->Journal(t.device).join('\n');
        QVERIFY2(!journal.contains("login"), qPrintable(journal));
        QCOMPARE(RetryThreads(), 0);
    }();
    return !QTest::currentTestFailed();
}

// A logout (cleanup false) or the SDK's clean-up while the device is away ends the retries at once: no retry
// thread is left and no login reaches the device once it is back.
inline bool RetriesEndWithLogin(const OutageTarget &t, bool cleanup)
{
    LiveCount live;
    int login = 0;
    int stream = 0;
    bool ended = false;
    auto close = qScopeGuard([&] {
        t.sim->Back(t.device);
        if (!ended) {
            if (stream)
                t.adapter->stopLive(stream, 0, 0);
            if (login)
                t.adapter->logout(login);
        } else if (cleanup) {
            t.initAgain();
        }
    });
    [&] {
        login = t.Login();
        QVERIFY(login > 0);
        int error = 0;
        stream = t.adapter->startLive(login, t.channel, 0, 0, &OnLiveCount, &live, &error);
        QVERIFY(stream > 0);
        WAIT_VERIFY(live.frames >= 10);
        QVERIFY(t.sim->Away(t.device));
        WAIT_COMPARE(RetryThreads(), 1);
        // Past a few tries, so that the ending meets a running retry.
        QTest::qWait(2 * t.intervalMs);
        ended = true;
        if (cleanup) {
            t.adapter->uninit();
        } else {
            t.adapter->stopLive(stream, 0, 0);
            QVERIFY(t.adapter->logout(login));
        }
        WAIT_COMPARE(RetryThreads(), 0);
        QVERIFY(t.sim->ClearJournal(t.device));
        QVERIFY(t.sim->Back(t.device));
        QTest::qWait(3 * t.intervalMs);
        const QString journal = t.sim->Journal(t.device).join('\n');
        QVERIFY2(!journal.contains("login"), qPrintable(journal));
    }();
    return !QTest::currentTestFailed();
}

} // namespace SdkTestKit
