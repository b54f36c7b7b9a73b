// The Larch plug-in over its HCNetSDK stand-in while a device goes away and
// comes back: the SDK logs in again by itself and the live stream, the alarm
// channel and the talk of the login deliver again on the same handles; with
// reconnecting switched off nothing comes back; a logout or a clean-up during
// the retries ends them.
#include "devsimfixture.h"
#include "outagekit.h"
#include "../statewait.h"

#include <QtTest>
#include <mutex>

using namespace SdkTestKit;

class TestLarchReconnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void liveAlarmsAndTalkComeBack_data();
    void liveAlarmsAndTalkComeBack();
    void reconnectOffLeavesLoginLost();
    void retriesEndWithLogin_data();
    void retriesEndWithLogin();

private:
    CDevsimFixture m_sim;
    AdapterExports m_adapter;
    OutageTarget m_target;
    PFN_Kovo_StartTalk m_startTalk = nullptr;
    PFN_Kovo_SendTalkData m_sendTalk = nullptr;
    PFN_Kovo_StopTalk m_stopTalk = nullptr;
    int m_nextAlarmChannel = 0;
};

namespace {

const char *kConfig =
    "[device nvr]\n"
    "make = larch\n"
    "address = 127.0.0.51:0\n"
    "password = 12345\n"
    "kind = NVR\n"
    "type-code = 20\n"
    "channels = 4\n"
    "first-channel = 1\n"
    "alarm-inputs = 4\n"
    "alarm-outputs = 1\n"
    "fps = 25\n";

std::mutex g_alarmLock;
struct AlarmSeen {
    int login;
    QByteArray flags;
};
QList<AlarmSeen> g_alarms;

void OnAlarm(int login, int, unsigned char *flags, int len, void *)
{
    std::lock_guard<std::mutex> lock(g_alarmLock);
    g_alarms.append({login, QByteArray(reinterpret_cast<char *>(flags), len)});
}

bool AlarmSeenOn(int login, int channel)
{
    std::lock_guard<std::mutex> lock(g_alarmLock);
    for (const AlarmSeen &a : g_alarms)
        if (a.login == login && channel < a.flags.size() && a.flags[channel])
            return true;
    return false;
}

struct TalkSeen {
    std::mutex lock;
    QByteArray audio;
};

void OnTalk(int, unsigned char *data, int len, unsigned char, void *user)
{
    TalkSeen *seen = static_cast<TalkSeen *>(user);
    std::lock_guard<std::mutex> lock(seen->lock);
    seen->audio.append(reinterpret_cast<const char *>(data), len);
}

int TalkBytes(TalkSeen &seen)
{
    std::lock_guard<std::mutex> lock(seen.lock);
    return seen.audio.size();
}

} // namespace

void TestLarchReconnect::initTestCase()
{
    QVERIFY2(m_sim.Start(QString::fromLatin1(kConfig)), qPrintable(m_sim.Error()));
    QVERIFY2(m_adapter.Load(LARCH_PLUGIN_PATH), dlerror());
    BindExport(m_adapter.lib, "Kovo_StartTalk", &m_startTalk);
    BindExport(m_adapter.lib, "Kovo_SendTalkData", &m_sendTalk);
    BindExport(m_adapter.lib, "Kovo_StopTalk", &m_stopTalk);
    QVERIFY(m_startTalk && m_sendTalk && m_stopTalk);
    m_target.sim = &m_sim;
    m_target.adapter = &m_adapter;
    m_target.device = "nvr";
    m_target.password = "12345";
    m_target.channel = 0;
    // Shorter than the adapter's own half minute, so that a long outage stays a short test.
    m_target.intervalMs = 1500;
    m_target.reconnect = BindReconnect(HCNETSDK_PATH, "NET_DVR_SetReconnect");
    QVERIFY(m_target.reconnect);
    m_target.initAgain = [this] {
        m_adapter.init(4);
        m_target.reconnect(m_target.intervalMs, 1);
        m_adapter.setCallback(KOVO_MSG_ALARM, reinterpret_cast<void *>(&OnAlarm), nullptr);
    };
    m_target.initAgain();
}

void TestLarchReconnect::cleanupTestCase()
{
    if (m_adapter.setCallback)
        m_adapter.setCallback(KOVO_MSG_ALARM, nullptr, nullptr);
    m_sim.Stop();
}

void TestLarchReconnect::liveAlarmsAndTalkComeBack_data()
{
    AddOutageRows();
}

void TestLarchReconnect::liveAlarmsAndTalkComeBack()
{
    QFETCH(QString, how);
    QFETCH(int, outageMs);
    // Each outage raises its alarm on a channel of its own, so that one seen earlier does not count.
    const int alarmChannel = m_nextAlarmChannel++ % 4;
    TalkSeen talk;
    int hTalk = 0;
    LiveComesBack(
        m_target, how, outageMs,
        [&](int login) {
            hTalk = m_startTalk(login, nullptr, &OnTalk, &talk);
            QVERIFY(hTalk > 0);
        },
        [&](int login) {
            // The alarm channel and the talk run again on the same login and talk handles.
            QVERIFY(m_sim.WaitForJournal("nvr", "subscribe on"));
            QVERIFY(m_sim.WaitForJournal("nvr", "talk-start"));
            QVERIFY(m_sim.Alarm("nvr", "motion", alarmChannel, true));
            WAIT_VERIFY(AlarmSeenOn(login, alarmChannel));
            QVERIFY(m_sim.Alarm("nvr", "motion", alarmChannel, false));
            QByteArray audio(160, 'v');
            const int talkBefore = TalkBytes(talk);
            QVERIFY(m_sendTalk(hTalk, reinterpret_cast<unsigned char *>(audio.data()), audio.size()));
            WAIT_VERIFY(TalkBytes(talk) >= talkBefore + audio.size());
            QVERIFY(m_stopTalk(hTalk, 0));
            hTalk = 0;
        });
    if (hTalk)
        m_stopTalk(hTalk, 0);
}

void TestLarchReconnect::reconnectOffLeavesLoginLost()
{
    ReconnectOffLeavesLoginLost(m_target);
}

void TestLarchReconnect::retriesEndWithLogin_data()
{
    AddRetryEndRows();
}

void TestLarchReconnect::retriesEndWithLogin()
{
    QFETCH(bool, cleanup);
    RetriesEndWithLogin(m_target, cleanup);
}

QTEST_GUILESS_MAIN(TestLarchReconnect)
#include "tst_larchreconnect.moc"
