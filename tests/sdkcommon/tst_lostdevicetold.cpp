// Every make's plug-in over its SDK stand-in tells the caller of a device it lost, through the disconnect callback
// (kind 3) with the login's handle, within a bounded time of the loss: a device that goes away, one that stops
// answering with its connection left open, and one whose connection is dropped. The time from the loss to the call
// is printed for each.
#include "devsimfixture.h"
#include "outagekit.h"

#include <QElapsedTimer>
#include <QtTest>
#include <mutex>

using namespace SdkTestKit;

namespace {

struct Plugin {
    const char *make;      // devsim's device of that make has the same name
    const char *path;
    int factory;
};

const Plugin kPlugins[] = {{"rowan", ROWAN_PLUGIN_PATH, 0},
                           {"larch", LARCH_PLUGIN_PATH, 4},
                           {"spruce", SPRUCE_PLUGIN_PATH, 6},
                           {"maple", MAPLE_PLUGIN_PATH, 3},
                           {"cedar", CEDAR_PLUGIN_PATH, 11}};
constexpr int kPluginCount = int(sizeof kPlugins / sizeof kPlugins[0]);

// Cedar's stand-in speaks to Maple-make devices.
const char *kConfig = "[device rowan]\nmake = rowan\npassword = good\nkind = DVR\nchannels = 2\nfps = 12\n"
                      "[device larch]\nmake = larch\npassword = good\nkind = DVR\ntype-code = 20\nchannels = 2\n"
                      "first-channel = 1\nfps = 12\n"
                      "[device spruce]\nmake = spruce\npassword = good\nkind = DVR\nchannels = 2\nfps = 12\n"
                      "[device maple]\nmake = maple\npassword = good\nkind = DVR\ntype-code = 20\nchannels = 2\n"
                      "fps = 12\n"
                      "[device cedar]\nmake = maple\npassword = good\nkind = DVR\ntype-code = 20\nchannels = 2\n"
                      "fps = 12\n";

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
    AdapterExports m_adapters[kPluginCount];
    Told m_told[kPluginCount];
};

void TestLostDeviceTold::initTestCase()
{
    QVERIFY2(m_sim.Start(QString::fromLatin1(kConfig)), qPrintable(m_sim.Error()));
    // Maple and Cedar find Framesplit below the current folder, as in the program.
    QVERIFY(QDir::setCurrent(QStringLiteral(RUN_BIN_DIR)));
    for (int i = 0; i < kPluginCount; ++i) {
        QVERIFY2(m_adapters[i].Load(kPlugins[i].path), dlerror());
        QVERIFY(m_adapters[i].init(kPlugins[i].factory));
        m_adapters[i].setCallback(KOVO_MSG_DISCONNECT, reinterpret_cast<void *>(&OnDisconnect), &m_told[i]);
    }
}

void TestLostDeviceTold::cleanupTestCase()
{
    for (AdapterExports &adapter : m_adapters)
        if (adapter.setCallback)
            adapter.setCallback(KOVO_MSG_DISCONNECT, nullptr, nullptr);
    m_sim.Stop();
}

void TestLostDeviceTold::cleanup()
{
    // After a row that failed while its device was away.
    for (const Plugin &plugin : kPlugins)
        m_sim.Back(plugin.make);
}

void TestLostDeviceTold::lossToldOnce_data()
{
    QTest::addColumn<int>("plugin");
    QTest::addColumn<QString>("how");
    for (int i = 0; i < kPluginCount; ++i)
        for (const char *how : {"away", "silent", "drop"})
            QTest::addRow("%s %s", kPlugins[i].make, how) << i << QString::fromLatin1(how);
}

// A login with a live stream loses its device: the disconnect callback is called with that login, once, in time;
// the login is then logged out (as the program does) and nothing more is told.
void TestLostDeviceTold::lossToldOnce()
{
    QFETCH(int, plugin);
    QFETCH(QString, how);
    const Plugin &p = kPlugins[plugin];
    AdapterExports &adapter = m_adapters[plugin];
    Told &told = m_told[plugin];
    {
        std::lock_guard<std::mutex> lock(told.lock);
        told.logins.clear();
        told.since.invalidate();
        told.firstMs = -1;
    }
    LiveCount live;
    const int login = LoginDevsim(adapter.login, m_sim, p.make, "good", nullptr, KOVO_LOGIN_DIRECT);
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
    QTRY_VERIFY_WITH_TIMEOUT(live.frames >= 5, 20000);

    {
        std::lock_guard<std::mutex> lock(told.lock);
        told.since.start();
    }
    QVERIFY(m_sim.CommandOk(how + ' ' + p.make));
    QTRY_VERIFY_WITH_TIMEOUT(!Logins(told).isEmpty(), kToldWithinMs);
    qInfo("%s %s: told %lld ms after the loss", p.make, qPrintable(how), static_cast<long long>(told.firstMs));
    QCOMPARE(Logins(told), QList<int>{login});

    // The program's answer: the lost login goes; its SDK retries end with it and tell nothing more.
    adapter.stopLive(stream, 0, 0);
    stream = 0;
    QVERIFY(adapter.logout(login));
    QVERIFY(m_sim.Back(p.make));
    QTest::qWait(500);
    QCOMPARE(Logins(told), QList<int>{login});
}

QTEST_GUILESS_MAIN(TestLostDeviceTold)
#include "tst_lostdevicetold.moc"
