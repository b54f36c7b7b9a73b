// The TEKSDK stand-in's own re-login, with no adapter above it: a logout or clean-up while it logs in again to a
// device that stopped answering, went away or changed its password ends at once and leaves no thread; a stream the
// device refuses once at the return (Busy) opens at the next interval.
#include "devsimfixture.h"
#include "reloginkit.h"
#include "teksdk.h"
#include "../statewait.h"

#include <QtTest>
#include <atomic>

using namespace SdkTestKit;

namespace {

const char *kConfig =
    "[device dvr]\n"
    "make = spruce\n"
    "address = 127.0.0.54:0\n"
    "password = 12345\n"
    "kind = DVR\n"
    "channels = 4\n"
    "fps = 25\n";

constexpr int kIntervalMs = 300;

std::atomic<int> g_blocks{0};

void OnData(int, uint32_t, uint8_t *, uint32_t, void *)
{
    g_blocks++;
}

} // namespace

class TestTeksdkRelogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void endDuringRelogin_data();
    void endDuringRelogin();
    void busyReopenTriedAgain();

private:
    int Login();
    int Play(int login, int channel);
    void SetUp();

    CDevsimFixture m_sim;
};

void TestTeksdkRelogin::SetUp()
{
    TEK_Init();
    TEK_SetReconnect(kIntervalMs, 1);
}

int TestTeksdkRelogin::Login()
{
    TekDeviceRecord device;
    return TEK_Login(m_sim.DeviceAddress("dvr").toLatin1().constData(), uint16_t(m_sim.DevicePort("dvr")), "admin",
                     "12345", &device);
}

int TestTeksdkRelogin::Play(int login, int channel)
{
    TekClientRecord client = {channel, 0, 0, 0};
    return TEK_RealPlay(login, &client, nullptr, nullptr, 0);
}

void TestTeksdkRelogin::initTestCase()
{
    QVERIFY2(m_sim.Start(QString::fromLatin1(kConfig)), qPrintable(m_sim.Error()));
    SetUp();
}

void TestTeksdkRelogin::cleanupTestCase()
{
    TEK_Cleanup();
    m_sim.Stop();
}

void TestTeksdkRelogin::endDuringRelogin_data()
{
    AddReloginEndRows();
}

void TestTeksdkRelogin::endDuringRelogin()
{
    QFETCH(QString, how);
    QFETCH(bool, cleanup);
    const int threads = ThreadCount();
    const int login = Login();
    QVERIFY(login >= 0);
    const int stream = Play(login, 1);
    QVERIFY(stream >= 0);
    EndDuringRelogin(m_sim, "dvr", "12345", how, kIntervalMs, threads, [&] {
        if (cleanup) {
            TEK_Cleanup();
        } else {
            TEK_StopRealPlay(stream);
            TEK_Logout(login);
        }
    });
    if (cleanup)
        SetUp();
}

void TestTeksdkRelogin::busyReopenTriedAgain()
{
    const int login = Login();
    QVERIFY(login >= 0);
    const int stream = Play(login, 2);
    QVERIFY(stream >= 0);
    QVERIFY(TEK_SetStandardDataCallBack(stream, &OnData, nullptr));
    auto close = qScopeGuard([&] {
        m_sim.CommandOk("busy dvr stream 0");
        TEK_StopRealPlay(stream);
        TEK_Logout(login);
    });
    WAIT_VERIFY(g_blocks > 0);

    QVERIFY(m_sim.CommandOk("busy dvr stream 1"));
    QVERIFY(m_sim.ClearJournal("dvr"));
    QVERIFY(m_sim.Drop("dvr"));
    QVERIFY(m_sim.WaitForJournal("dvr", "busy stream-start 2 main"));
    QVERIFY2(m_sim.WaitForJournal("dvr", "stream-start 2 main", 20000), qPrintable(m_sim.Journal("dvr").join('\n')));
    const int blocks = g_blocks;
    WAIT_VERIFY(g_blocks >= blocks + 25);
    // The retry thread ends once everything runs again; it may still be on its way out as the last open is seen.
    WAIT_COMPARE(RetryThreads(), 0);
}

QTEST_GUILESS_MAIN(TestTeksdkRelogin)
#include "tst_teksdkrelogin.moc"
