// The Spruce plug-in over its TEKSDK stand-in while a device goes away and
// comes back: the SDK logs in again by itself and the live stream delivers
// whole frames again on the same handle; with reconnecting switched off nothing
// comes back; a logout or a clean-up during the retries ends them.
#include "devsimfixture.h"
#include "outagekit.h"

#include <QtTest>

using namespace SdkTestKit;

class TestSpruceReconnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void liveComesBack_data();
    void liveComesBack();
    void reconnectOffLeavesLoginLost();
    void retriesEndWithLogin_data();
    void retriesEndWithLogin();

private:
    CDevsimFixture m_sim;
    AdapterExports m_adapter;
    OutageTarget m_target;
};

namespace {

const char *kConfig =
    "[device dvr]\n"
    "make = spruce\n"
    "address = 127.0.0.52:0\n"
    "password = 12345\n"
    "kind = DVR\n"
    "channels = 4\n"
    "alarm-inputs = 2\n"
    "fps = 25\n";

} // namespace

void TestSpruceReconnect::initTestCase()
{
    QVERIFY2(m_sim.Start(QString::fromLatin1(kConfig)), qPrintable(m_sim.Error()));
    QVERIFY2(m_adapter.Load(SPRUCE_PLUGIN_PATH), dlerror());
    m_target.sim = &m_sim;
    m_target.adapter = &m_adapter;
    m_target.device = "dvr";
    m_target.password = "12345";
    m_target.channel = 1;
    // Shorter than the adapter's own half minute, so that a long outage stays a short test.
    m_target.intervalMs = 1500;
    m_target.reconnect = BindReconnect(TEKSDK_PATH, "TEK_SetReconnect");
    QVERIFY(m_target.reconnect);
    m_target.initAgain = [this] {
        m_adapter.init(6);
        m_target.reconnect(m_target.intervalMs, 1);
    };
    m_target.initAgain();
}

void TestSpruceReconnect::cleanupTestCase()
{
    m_sim.Stop();
}

void TestSpruceReconnect::liveComesBack_data()
{
    AddOutageRows();
}

void TestSpruceReconnect::liveComesBack()
{
    QFETCH(QString, how);
    QFETCH(int, outageMs);
    LiveComesBack(m_target, how, outageMs);
}

void TestSpruceReconnect::reconnectOffLeavesLoginLost()
{
    ReconnectOffLeavesLoginLost(m_target);
}

void TestSpruceReconnect::retriesEndWithLogin_data()
{
    AddRetryEndRows();
}

void TestSpruceReconnect::retriesEndWithLogin()
{
    QFETCH(bool, cleanup);
    RetriesEndWithLogin(m_target, cleanup);
}

QTEST_GUILESS_MAIN(TestSpruceReconnect)
#include "tst_sprucereconnect.moc"
