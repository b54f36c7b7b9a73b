// Closing one devsim connection from several threads at once, as an SDK's retry thread and a logout do: every
// caller returns soon, nothing aborts, no handler runs afterwards and no thread is left, whatever the connection was
// doing (idle, streaming, waiting on a device that stopped answering, lost with a handler that closes it itself).
#include "devsimclient.h"
#include "devsimfixture.h"
#include "../statewait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace devsim;

namespace {

const char *kConfig = R"(
[device dvr]
make = rowan
password = 1234
kind = DVR
channels = 1
fps = 25
)";

constexpr int kCallers = 4;
constexpr int kRounds = 15;
// Every caller returns well within the waits it cuts short (a login or logout waits 10 s here).
constexpr int kCloseWithinMs = 5000;
constexpr int kLongWaitMs = 10000;

int ThreadCount()
{
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

class TestDevsimClose : public QObject
{
    Q_OBJECT

    CDevsimFixture m_sim;

    bool Reach(Client &c)
    {
        return c.Connect(m_sim.DeviceAddress("dvr").toStdString(), m_sim.DevicePort("dvr"), 5000) == Ok;
    }

private slots:
    void initTestCase() { QVERIFY2(m_sim.Start(QString::fromLatin1(kConfig)), qPrintable(m_sim.Error())); }
    void cleanupTestCase() { m_sim.Stop(); }
    void cleanup() { m_sim.Back("dvr"); }

    void closeFromManyCallers_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("idle") << "idle";
        QTest::newRow("streaming") << "streaming";
        QTest::newRow("login waiting on a silent device") << "login waiting";
        QTest::newRow("logout waiting on a silent device") << "logout waiting";
        QTest::newRow("lost, its handler closes it too") << "lost";
    }

    void closeFromManyCallers()
    {
        QFETCH(QString, state);
        const int threadsBefore = ThreadCount();
        if (state == "login waiting")
            QVERIFY(m_sim.Silent("dvr"));   // connections are taken but never answered
        for (int round = 0; round < kRounds; ++round) {
            auto c = std::make_shared<Client>();
            std::atomic<int> frames{0};
            std::atomic<int> framesAfterClose{0};
            std::atomic<bool> closed{false};
            std::atomic<int> handlerCalls{0};
            QVERIFY(Reach(*c));
            if (state != "login waiting")
                QCOMPARE(c->Login("rowan", "admin", "1234", nullptr, 5000), int(Ok));
            if (state == "streaming") {
                int id = 0;
                QCOMPARE(c->StartStream(0, 0,
                                        [&](int, int, int64_t, const uint8_t *, size_t) {
                                            frames++;
                                            if (closed)
                                                framesAfterClose++;
                                        },
                                        &id, 5000),
                         int(Ok));
                WAIT_VERIFY(frames > 0);
            }
            if (state == "lost") {
                // The reader closes its own connection while the callers close it.
                std::weak_ptr<Client> weak = c;
                c->SetDisconnectHandler([weak, &handlerCalls](int) {
                    handlerCalls++;
                    if (auto self = weak.lock())
                        self->Close();
                });
            }
            if (state == "logout waiting")
                QVERIFY(m_sim.Silent("dvr"));

            std::promise<void> go;
            std::shared_future<void> start = go.get_future().share();
            std::vector<std::thread> callers;
            std::atomic<int> waitResult{Ok};
            if (state == "login waiting" || state == "logout waiting") {
                // The request is under way before the closes come.
                callers.emplace_back([&] {
                    waitResult = state == "login waiting"
                                     ? c->Login("rowan", "admin", "1234", nullptr, kLongWaitMs)
                                     : c->Logout(kLongWaitMs);
                });
                QTest::qWait(50);
            }
            std::atomic<int> returned{0};
            for (int i = 0; i < kCallers; ++i)
                callers.emplace_back([c, start, &returned] {
                    start.wait();
                    c->Close();
                    returned++;
                });
            if (state == "lost")
                QVERIFY(m_sim.Drop("dvr"));
            QElapsedTimer timer;
            timer.start();
            go.set_value();
            while (returned < kCallers && timer.elapsed() < kCloseWithinMs)
                QTest::qWait(10);
            const qint64 took = timer.elapsed();
            if (returned < kCallers) // the callers still use this frame: nothing to do but stop here
                qFatal("round %d: %d of %d closes still waiting after %lld ms", round, kCallers - returned.load(),
                       kCallers, static_cast<long long>(took));
            for (std::thread &t : callers)
                t.join();
            closed = true;
            QVERIFY2(took < kCloseWithinMs, qPrintable(QString("round %1: %2 ms").arg(round).arg(took)));
            QVERIFY(!c->IsConnected());
            QCOMPARE(c->RequestKeyFrame(0, 0, 1000), int(Disconnected));
            if (state == "login waiting" || state == "logout waiting")
                QCOMPARE(waitResult.load(), int(Disconnected));
            QVERIFY(handlerCalls <= 1);
            QTest::qWait(20);
            QCOMPARE(framesAfterClose.load(), 0);
            if (state == "logout waiting")
                QVERIFY(m_sim.Back("dvr"));
        }
        // The readers of every round are gone.
        WAIT_COMPARE(ThreadCount(), threadsBefore);
    }

    // A connection closed before it was made is never made.
    void closeBeforeConnect()
    {
        Client c;
        c.Close();
        QCOMPARE(c.Connect(m_sim.DeviceAddress("dvr").toStdString(), m_sim.DevicePort("dvr"), 5000), int(Busy));
        QVERIFY(!c.IsConnected());
    }
};

QTEST_GUILESS_MAIN(TestDevsimClose)
#include "tst_devsimclose.moc"
