// Every make's plug-in over its SDK stand-in, at the edges of a login. A device lost while its login is being made
// (it drops the connection as it answers the login, or right after the next answer, or stops answering) is either a
// failed login or a login whose loss the disconnect callback tells, once: never a login that looks alive on a dead
// connection. And the plug-in's clean-up (Kovo_UnInitSDK) cuts off a login waiting for a device that does not
// answer, from another thread, rather than letting it wait for its time-out; the plug-in set up again logs in.
#include "devsimfixture.h"
#include "fiveplugins.h"

#include <QElapsedTimer>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace SdkTestKit;

namespace {

// Three keep-alive intervals of silence make a loss; the rest is room for a loaded machine.
constexpr int kToldWithinMs = 20000;
// A close must not wait for a device: the cut-off login ends within this, and the test gives up (qFatal) at three
// times it rather than waiting for the test's watchdog.
constexpr int kCutOffWithinMs = 3000;

struct Told {
    std::mutex lock;
    QList<int> logins;
};

void OnDisconnect(int login, int, int, void *user)
{
    Told *told = static_cast<Told *>(user);
    std::lock_guard<std::mutex> lock(told->lock);
    told->logins << login;
}

int TimesTold(Told &told, int login)
{
    std::lock_guard<std::mutex> lock(told.lock);
    return told.logins.count(login);
}

// A login made on a thread of its own, as the program's login thread makes it.
class LoginThread
{
public:
    LoginThread(const AdapterExports &adapter, CDevsimFixture &sim, const char *device)
        : m_address(sim.DeviceAddress(device).toLatin1()), m_port(sim.DevicePort(device))
    {
        m_thread = std::thread([this, login = adapter.login] {
            DevInfo info = {};
            const int handle = login(m_address.constData(), m_port, "admin", "good", &info, KOVO_LOGIN_DIRECT);
            std::lock_guard<std::mutex> lock(m_lock);
            m_result = handle;
            m_done = true;
            m_wake.notify_all();
        });
    }
    ~LoginThread() { m_thread.join(); }

    // False when the login is still under way after ms.
    bool WaitDone(int ms, int *result)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        const bool done = m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; });
        *result = m_result;
        return done;
    }

private:
    const QByteArray m_address;
    const int m_port;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    int m_result = 0;
    std::thread m_thread;
};

} // namespace

class TestLoginLosses : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void lossAtLoginTold_data();
    void lossAtLoginTold();
    void cleanUpCutsOffLogin_data();
    void cleanUpCutsOffLogin();

private:
    void SetUp(int plugin);

    CDevsimFixture m_sim;
    AdapterExports m_adapters[kFiveMakeCount];
    Told m_told[kFiveMakeCount];
};

void TestLoginLosses::initTestCase()
{
    StartFivePlugins(m_sim, 12, m_adapters, [this](int i) { SetUp(i); });
}

void TestLoginLosses::SetUp(int plugin)
{
    QVERIFY(m_adapters[plugin].init(kFiveMakes[plugin].factory));
    m_adapters[plugin].setCallback(KOVO_MSG_DISCONNECT, reinterpret_cast<void *>(&OnDisconnect), &m_told[plugin]);
}

void TestLoginLosses::cleanupTestCase()
{
    StopFivePlugins(m_sim, m_adapters);
}

void TestLoginLosses::cleanup()
{
    // After a row that failed while its device was silent, or with an action still armed.
    for (const FiveMake &make : kFiveMakes) {
        m_sim.AfterLogin(make.name, "none", 0);
        m_sim.Back(make.name);
    }
}

void TestLoginLosses::lossAtLoginTold_data()
{
    QTest::addColumn<int>("plugin");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("answers");
    QTest::addColumn<int>("tries");
    for (int i = 0; i < kFiveMakeCount; ++i) {
        // A drop races with the SDK's and the adapter's own steps: a few tries meet each order.
        QTest::addRow("%s dropped as it answers the login", kFiveMakes[i].name) << i << "drop" << 0 << 4;
        QTest::addRow("%s dropped after one more answer", kFiveMakes[i].name) << i << "drop" << 1 << 4;
        QTest::addRow("%s away as it answers the login", kFiveMakes[i].name) << i << "away" << 0 << 2;
        QTest::addRow("%s silent as it answers the login", kFiveMakes[i].name) << i << "silent" << 0 << 1;
    }
}

// The device goes at a moment of the login: the login fails, or the callback tells its loss once.
void TestLoginLosses::lossAtLoginTold()
{
    QFETCH(int, plugin);
    QFETCH(QString, how);
    QFETCH(int, answers);
    QFETCH(int, tries);
    const FiveMake &p = kFiveMakes[plugin];
    AdapterExports &adapter = m_adapters[plugin];
    Told &told = m_told[plugin];
    int logins = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        QVERIFY(m_sim.Back(p.name));
        QVERIFY(m_sim.AfterLogin(p.name, how, answers));
        const int login = LoginDevsim(adapter.login, m_sim, p.name, "good", nullptr, KOVO_LOGIN_DIRECT);
        int stream = 0;
        auto close = qScopeGuard([&] {
            if (stream)
                adapter.stopLive(stream, 0, 0);
            if (login > 0)
                adapter.logout(login);
        });
        if (login <= 0)
            continue;   // a failed login: the program tries again
        ++logins;
        // The answer after the login's, where the plug-in asked nothing more of the device itself.
        LiveCount live;
        int error = 0;
        stream = adapter.startLive(login, 0, 0, 0, &OnLiveCount, &live, &error);
        QTRY_VERIFY2_WITH_TIMEOUT(TimesTold(told, login) > 0,
                                  qPrintable(QString("try %1: login %2 lost, never told").arg(attempt).arg(login)),
                                  kToldWithinMs);
        QTest::qWait(300);
        QCOMPARE(TimesTold(told, login), 1);
        {
            std::lock_guard<std::mutex> lock(told.lock);
            told.logins.clear();
        }
    }
    qInfo("%s: %d of %d logins made", p.name, logins, tries);
}

void TestLoginLosses::cleanUpCutsOffLogin_data()
{
    AddFiveMakeRows("plugin");
}

// A login waits for a device that has stopped answering; the clean-up, from another thread, ends it at once.
void TestLoginLosses::cleanUpCutsOffLogin()
{
    QFETCH(int, plugin);
    const FiveMake &p = kFiveMakes[plugin];
    AdapterExports &adapter = m_adapters[plugin];
    QVERIFY(m_sim.Silent(p.name));
    int result = 0;
    {
        LoginThread login(adapter, m_sim, p.name);
        // Connected and waiting for the answer to its login (the connect itself is answered at once).
        QVERIFY(!login.WaitDone(1000, &result));
        QElapsedTimer cut;
        cut.start();
        adapter.uninit();
        if (!login.WaitDone(3 * kCutOffWithinMs, &result))
            qFatal("%s: the login still waits for the device %d ms after the clean-up", p.name, 3 * kCutOffWithinMs);
        qInfo("%s: login ended %lld ms after the clean-up", p.name, static_cast<long long>(cut.elapsed()));
        QVERIFY2(cut.elapsed() < kCutOffWithinMs, qPrintable(QString("%1 ms").arg(cut.elapsed())));
    }
    QVERIFY2(result <= 0, "a login cut off is no login");

    // Set up again, the plug-in logs in to the device once it answers.
    SetUp(plugin);
    QVERIFY(m_sim.Back(p.name));
    const int login = LoginDevsim(adapter.login, m_sim, p.name, "good", nullptr, KOVO_LOGIN_DIRECT);
    QVERIFY(login > 0);
    QVERIFY(adapter.logout(login));
}

QTEST_GUILESS_MAIN(TestLoginLosses)
#include "tst_loginlosses.moc"
