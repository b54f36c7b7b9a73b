// The cut-off's steps that a close leaves (a host-name look-up, a DDNS query): the waiting caller returns at the
// cut-off, and the step's thread is joined by the end of the program, never left to run past it.
#include "devicecutoff.h"
#include "../statewait.h"

#include <QElapsedTimer>
#include <QtTest>

#include <chrono>
#include <thread>

class TestDeviceCutOff : public QObject
{
    Q_OBJECT

private slots:
    void leftStepIsJoinedAtTheEnd_data();
    void leftStepIsJoinedAtTheEnd();
    void stepDoneBeforeTheCutOff();
};

void TestDeviceCutOff::leftStepIsJoinedAtTheEnd_data()
{
    QTest::addColumn<bool>("looksAtCutOff");
    QTest::addColumn<int>("timeOutMs"); // the step's own time-out
    // A look-up that gives up at the cut-off, and a query that ends only by its own time-out.
    QTest::newRow("gives up at the cut-off") << true << 10000;
    QTest::newRow("ends by its own time-out") << false << 300;
}

void TestDeviceCutOff::leftStepIsJoinedAtTheEnd()
{
    QFETCH(bool, looksAtCutOff);
    QFETCH(int, timeOutMs);
    CDeviceCutOff cutOff({});
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::function<int(const std::atomic<bool> &)> step = [=](const std::atomic<bool> &cut) {
        *entered = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeOutMs);
        while (std::chrono::steady_clock::now() < until && !(looksAtCutOff && cut.load()))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // What the step still does once it has seen the cut-off (its clean-up) takes a moment too.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        *ended = true;
        return 7;
    };
    int out = 0;
    bool answered = true;
    std::thread caller([&] { answered = cutOff.Await<int>(step, &out); });
    WAIT_VERIFY(entered->load());
    QElapsedTimer t;
    t.start();
    cutOff.CutOff();
    caller.join();
    // The caller does not wait for the step.
    QVERIFY(!answered);
    QCOMPARE(out, 0);
    // The end of the program joins it: once that returns, the step has ended.
    CDeviceCutOff::JoinLeftWork();
    QVERIFY2(ended->load(), "the step still runs after the end's join");
    QCOMPARE(CDeviceCutOff::LeftWorkCount(), 0);
    // A step that looks at the cut-off is joined without its time-out.
    if (looksAtCutOff)
        QVERIFY2(t.elapsed() < timeOutMs / 2, qPrintable(QString::number(t.elapsed())));
}

void TestDeviceCutOff::stepDoneBeforeTheCutOff()
{
    CDeviceCutOff cutOff({});
    int out = 0;
    QVERIFY(cutOff.Await<int>([] { return 5; }, &out));
    QCOMPARE(out, 5);
    QCOMPARE(CDeviceCutOff::LeftWorkCount(), 0);
}

QTEST_GUILESS_MAIN(TestDeviceCutOff)
#include "tst_devicecutoff.moc"
