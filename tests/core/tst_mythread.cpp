/*
 * Runs CMyThread with small functions and checks when they start, what argument they get and how
 * they end. A test stores a function and its argument with SetThreadFunc, starts the thread and
 * waits for it to finish. The looping functions share an Owner on the test's stack, so the stop
 * flag must be set and the thread waited for before the test returns.
 */
#include "mythread.h"
#include "../statewait.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QtTest>

namespace {
// Atomic because the worker thread counts while the test's thread resets and reads it.
QAtomicInt g_calls;
int countCall(void *arg)
{
    g_calls.fetchAndAddOrdered(1);
    *static_cast<int *>(arg) += 1;
    return 5;
}
}

class TestMyThread : public QObject
{
    Q_OBJECT
private slots:
    void withoutFunctionEndsAtOnce()
    {
        CMyThread t;
        t.start(QThread::InheritPriority);
        QVERIFY(t.wait(5000));
        QVERIFY(t.isFinished());
    }

    void restartUsesTheArgumentThenStored()
    {
        CMyThread t;
        int a = 0, b = 0;
        g_calls = 0;
        t.SetThreadFunc(countCall, &a);
        t.start(QThread::InheritPriority);
        QVERIFY(t.wait(5000));
        // The first run has ended by now, so replacing the function's argument cannot touch a
        // running call. The second start must use b and leave a at 1.
        t.SetThreadFunc(countCall, &b);
        t.start(QThread::InheritPriority);
        QVERIFY(t.wait(5000));
        QCOMPARE(a, 1);
        QCOMPARE(b, 1);
        QCOMPARE(int(g_calls), 2);
    }

    void ownerStopFlagEndsLoop()
    {
        struct Owner { QAtomicInt stop; QAtomicInt rounds; } owner;
        CMyThread t;
        t.SetThreadFunc([](void *p) -> int {
            Owner *o = static_cast<Owner *>(p);
            while (!o->stop.loadAcquire()) {
                o->rounds.fetchAndAddOrdered(1);
                CMyThread::SleepMs(10);
            }
            return 0;
        }, &owner);
        t.start(QThread::InheritPriority);
        // Waits until the loop has gone round at least three times, so the stop flag is known to
        // end a running loop.
        WAIT_VERIFY(owner.rounds.loadAcquire() > 2);
        owner.stop.storeRelease(1);
        QVERIFY(t.wait(5000));
    }

    void sleepSuspendsOnlyTheCaller()
    {
        struct Owner { QAtomicInt stop; QAtomicInt rounds; } owner;
        CMyThread t;
        t.SetThreadFunc([](void *p) -> int {
            Owner *o = static_cast<Owner *>(p);
            while (!o->stop.loadAcquire())
                o->rounds.fetchAndAddOrdered(1);
            return 0;
        }, &owner);
        t.start(QThread::InheritPriority);
        const int before = owner.rounds.loadAcquire();
        QElapsedTimer timer;
        timer.start();
        CMyThread::SleepMs(10);
        // One millisecond of slack, as elapsed() counts whole milliseconds.
        QVERIFY(timer.elapsed() >= 9);
        // The counter must have passed its value from before the sleep: the worker went on.
        WAIT_VERIFY(owner.rounds.loadAcquire() > before);
        owner.stop.storeRelease(1);
        QVERIFY(t.wait(5000));
    }
};

QTEST_GUILESS_MAIN(TestMyThread)
#include "tst_mythread.moc"
