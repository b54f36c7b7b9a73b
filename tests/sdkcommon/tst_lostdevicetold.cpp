// Every make's plug-in over its SDK stand-in tells the caller of a device it lost, through the disconnect callback
// (kind 3) with the login's handle, within a bounded time of the loss: a device that goes away, one that stops
// answering with its connection left open, and one whose connection is dropped. The time from the loss to the call
// is printed for each.
#include "devsimfixture.h"
#include "fiveplugins.h"
#include "../statewait.h"

#include <QElapsedTimer>
#include <QtTest>
#include <mutex>

using namespace SdkTestKit;

namespace {

// Three keep-alive intervals of silence make a loss; the rest is room for a loaded machine.
constexpr int kToldWithinMs = 20000;

struct Told {
    std::mutex lock;
    QList<int> logins;
    QElapsedTimer since;   // started at the loss
    qint64 firstMs = -1;
};

void OnDisconnect(int login, int, int, void *user)
{
    Told *told = static_cast<Told *>(user);
    std::lock_guard<std::mutex> lock(told->lock);
    if (told->logins.isEmpty() && told->since.isValid())
        told->firstMs = told->since.elapsed();
    told->logins << login;
}

QList<int> Logins(Told &told)
{
    std::lock_guard<std::mutex> lock(told.lock);
    return told.logins;
}

} // namespace

class TestLostDeviceTold : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void lossToldOnce_data();
    void lossToldOnce();

private:
    CDevsimFixture m_sim;
    AdapterExports m_adapters[kFiveMakeCount];
    Told m_told[kFiveMakeCount];
};

void TestLostDeviceTold::initTestCase()
{
    StartFivePlugins(m_sim, 12, m_adapters, [this](int i) {
        QVERIFY(m_adapters[i].init(kFiveMakes[i].factory));
        m_adapters[i].setCallback(KOVO_MSG_DISCONNECT, reinterpret_cast<void *>(&OnDisconnect), &m_told[i]);
    });
}

void TestLostDeviceTold::cleanupTestCase()
{
    StopFivePlugins(m_sim, m_adapters);
}

void TestLostDeviceTold::cleanup()
{
    // After a row that failed while its device was away.
    for (const FiveMake &make : kFiveMakes)
        m_sim.Back(make.name);
}

void TestLostDeviceTold::lossToldOnce_data()
{
    QTest::addColumn<int>("plugin");
    QTest::addColumn<QString>("how");
    for (int i = 0; i < kFiveMakeCount; ++i)
        for (const char *how : {"away", "silent", "drop"})
            QTest::addRow("%s %s", kFiveMakes[i].name, how) << i << QString::fromLatin1(how);
}

// A login with a live stream loses its device: the disconnect callback is called with that login, once, in time;
// the login is then logged out (as the program does) and nothing more is told.
void TestLostDeviceTold::lossToldOnce()
{
    QFETCH(int, plugin);
    QFETCH(QString, how);
    const FiveMake &p = kFiveMakes[plugin];
    AdapterExports &adapter = m_adapters[plugin];
    Told &told = m_told[plugin];
    {
        std::lock_guard<std::mutex> lock(told.lock);
        told.logins.clear();
        told.since.invalidate();
        told.firstMs = -1;
    }
    LiveCount live;
    const int login = LoginDevsim(adapter.login, m_sim, p.name, "good", nullptr, KOVO_LOGIN_DIRECT);
    int stream = 0;
    auto close = qScopeGuard([&] {
        if (stream)
            adapter.stopLive(stream, 0, 0);
        if (login)
            adapter.logout(login);
    });
    QVERIFY(login > 0);
    int error = 0;
    stream = adapter.startLive(login, 0, 0, 0, &OnLiveCount, &live, &error);
    QVERIFY(stream > 0);
    WAIT_VERIFY(live.frames >= 5);

    {
        std::lock_guard<std::mutex> lock(told.lock);
        told.since.start();
    }
    QVERIFY(m_sim.CommandOk(how + ' ' + p.name));
    QTRY_VERIFY_WITH_TIMEOUT(!Logins(told).isEmpty(), kToldWithinMs);
    qInfo("%s %s: told %lld ms after the loss", p.name, qPrintable(how), static_cast<long long>(told.firstMs));
    QCOMPARE(Logins(told), QList<int>{login});

    // The program's answer: the lost login goes; its SDK retries end with it and tell nothing more.
    adapter.stopLive(stream, 0, 0);
    stream = 0;
    QVERIFY(adapter.logout(login));
    QVERIFY(m_sim.Back(p.name));
    QTest::qWait(500);
    QCOMPARE(Logins(told), QList<int>{login});
}

QTEST_GUILESS_MAIN(TestLostDeviceTold)
#include "tst_lostdevicetold.moc"
