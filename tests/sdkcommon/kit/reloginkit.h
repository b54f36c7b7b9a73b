// What the SDK stand-ins' own re-login tests share: a device lost in one of the ways a re-login meets it (it stops
// answering, it refuses connections, it refuses the password, it answers the login and then stops answering while
// the login's streams are opened again), and a logout or clean-up while the stand-in logs in again, which must end
// within a few seconds and leave no thread.
#pragma once

#include "devsimfixture.h"
#include "outagekit.h"
#include "../../statewait.h"

#include <QElapsedTimer>
#include <QtTest>
#include <atomic>
#include <functional>
#include <thread>

namespace SdkTestKit {

// How long a logout or clean-up during a re-login may take, on a loaded machine (a login waits 10 s for its answer;
// a device that stops answering is seen lost after 6 s).
constexpr int kEndWithinMs = 5000;

// Columns how (silent, away, password, silent-after-login) and cleanup (false: the login is logged out).
inline void AddReloginEndRows()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("cleanup");
    for (const char *how : {"silent", "away", "password", "silent-after-login"}) {
        QTest::addRow("%s, logout", how) << QString(how) << false;
        QTest::addRow("%s, clean-up", how) << QString(how) << true;
    }
}

// Loses the device the way given, waits until the stand-in is logging in again (for a silent device: until a login
// is waiting on it), runs end and checks that it returned in time, that no retry thread is left and that the
// process is back to threadsBefore. The device is back with its password when this returns.
inline bool EndDuringRelogin(CDevsimFixture &sim, const QString &device, const QString &password, const QString &how,
                             int intervalMs, int threadsBefore, const std::function<void()> &end)
{
    auto restore = qScopeGuard([&] {
        sim.SetPassword(device, password);
        sim.Back(device);
    });
    [&] {
        QVERIFY(sim.ClearJournal(device));
        if (how == "password") {
            QVERIFY(sim.SetPassword(device, "changed-while-away"));
            QVERIFY(sim.Drop(device));
        } else if (how == "silent-after-login") {
            QVERIFY(sim.CommandOk(how + " " + device));
            QVERIFY(sim.Drop(device));
        } else {
            QVERIFY(sim.CommandOk(how + " " + device));
        }
        // A silent device is seen lost after the keep-alive's three missed answers.
        WAIT_COMPARE(RetryThreads(), 1);
        if (how == "password")
            QVERIFY(sim.WaitForJournal(device, "login admin refused"));
        else if (how == "silent-after-login")
            QVERIFY(sim.WaitForJournal(device, "silent"));   // logged in again, opening what ran on the login
        else
            QTest::qWait(intervalMs + 700);   // past a try: a silent device holds its login waiting
        // On a thread of its own, so that an end that hangs fails the test rather than holding it to its time-out.
        std::atomic<bool> returned{false};
        QElapsedTimer timer;
        timer.start();
        std::thread ender([&] {
            end();
            returned = true;
        });
        while (!returned && timer.elapsed() < 2 * kEndWithinMs)
            QTest::qWait(10);
        const qint64 took = timer.elapsed();
        if (!returned) // the ender still uses this frame: nothing to do but stop here
            qFatal("the end still waiting after %lld ms", static_cast<long long>(took));
        ender.join();
        qInfo("%s: the end took %lld ms", qPrintable(how), static_cast<long long>(took));
        QVERIFY2(took < kEndWithinMs, qPrintable(QString("the end took %1 ms").arg(took)));
        QCOMPARE(RetryThreads(), 0);
        WAIT_COMPARE(ThreadCount(), threadsBefore);
    }();
    return !QTest::currentTestFailed();
}

} // namespace SdkTestKit
