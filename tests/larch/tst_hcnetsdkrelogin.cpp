// The HCNetSDK stand-in's own re-login, with no adapter above it: a logout or clean-up while it logs in again to a
// device that stopped answering, went away or changed its password ends at once and leaves no thread; a stream,
// alarm channel or talk the device refuses once at the return (Busy) opens at the next interval; an alarm that
// ended while the device was away is off after the return.
#include "devsimfixture.h"
#include "hcnetsdk.h"
#include "reloginkit.h"
#include "../statewait.h"

#include <QtTest>
#include <atomic>
#include <cstring>
#include <mutex>

using namespace SdkTestKit;

namespace {

const char *kConfig =
    "[device nvr]\n"
    "make = larch\n"
    "address = 127.0.0.53:0\n"
    "password = 12345\n"
    "kind = NVR\n"
    "channels = 4\n"
    "first-channel = 1\n"
    "alarm-inputs = 2\n"
    "fps = 25\n";

constexpr int kIntervalMs = 300;

std::atomic<int> g_frames{0};

void OnFrames(int, uint32_t, uint8_t *, uint32_t, void *)
{
    g_frames++;
}

std::atomic<int> g_echoBytes{0};

void OnVoice(int, char *, uint32_t length, uint8_t, void *)
{
    g_echoBytes += int(length);
}

// The channel flags of the motion alarm records seen, latest last.
std::mutex g_alarmLock;
QList<QByteArray> g_motion;

int OnMessage(int command, char *, char *record, uint32_t length, void *)
{
    if (command != HC_COMMAND_ALARM_V30 || length != sizeof(HcAlarmRecordV30))
        return 1;
    HcAlarmRecordV30 r;
    std::memcpy(&r, record, sizeof r);
    if (r.type == 3) {
        std::lock_guard<std::mutex> lock(g_alarmLock);
        g_motion.append(QByteArray(reinterpret_cast<const char *>(r.channels), 4));
    }
    return 1;
}

// The flags of the latest motion record that has channel on, or empty.
QByteArray MotionWith(int channel)
{
    std::lock_guard<std::mutex> lock(g_alarmLock);
    for (int i = g_motion.size() - 1; i >= 0; --i)
        if (g_motion[i][channel])
            return g_motion[i];
    return QByteArray();
}

} // namespace

class TestHcnetsdkRelogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void endDuringRelogin_data();
    void endDuringRelogin();
    void busyReopenTriedAgain_data();
    void busyReopenTriedAgain();
    void alarmEndedWhileAwayIsOff();

private:
    int Login();
    void SetUp();

    CDevsimFixture m_sim;
};

void TestHcnetsdkRelogin::SetUp()
{
    NET_DVR_Init();
    NET_DVR_SetReconnect(kIntervalMs, 1);
    NET_DVR_SetDVRMessageCallBack(&OnMessage, nullptr);
}

int TestHcnetsdkRelogin::Login()
{
    HcDeviceRecord device;
    return NET_DVR_Login_V30(m_sim.DeviceAddress("nvr").toLatin1().constData(), uint16_t(m_sim.DevicePort("nvr")),
                             "admin", "12345", &device);
}

void TestHcnetsdkRelogin::initTestCase()
{
    QVERIFY2(m_sim.Start(QString::fromLatin1(kConfig)), qPrintable(m_sim.Error()));
    SetUp();
}

void TestHcnetsdkRelogin::cleanupTestCase()
{
    NET_DVR_Cleanup();
    m_sim.Stop();
}

void TestHcnetsdkRelogin::endDuringRelogin_data()
{
    AddReloginEndRows();
}

void TestHcnetsdkRelogin::endDuringRelogin()
{
    QFETCH(QString, how);
    QFETCH(bool, cleanup);
    const int threads = ThreadCount();
    const int login = Login();
    QVERIFY(login >= 0);
    HcClientRecord client = {1, 0, 0, 0};
    const int stream = NET_DVR_RealPlay(login, &client);
    QVERIFY(stream >= 0);
    const int alarm = NET_DVR_SetupAlarmChan(login);
    QVERIFY(alarm >= 0);
    EndDuringRelogin(m_sim, "nvr", "12345", how, kIntervalMs, threads, [&] {
        if (cleanup) {
            NET_DVR_Cleanup();
        } else {
            NET_DVR_StopRealPlay(stream);
            NET_DVR_CloseAlarmChan(alarm);
            NET_DVR_Logout(login);
        }
    });
    if (cleanup)
        SetUp();
}

void TestHcnetsdkRelogin::busyReopenTriedAgain_data()
{
    // What is refused (devsim's busy command), and the device's journal entries of the refusal and of the open.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("opened");
    QTest::newRow("stream") << "stream" << "busy stream-start 1 main" << "stream-start 1 main";
    QTest::newRow("alarm channel") << "subscribe" << "busy subscribe" << "subscribe on";
    QTest::newRow("talk") << "talk" << "busy talk-start" << "talk-start";
}

void TestHcnetsdkRelogin::busyReopenTriedAgain()
{
    QFETCH(QString, kind);
    QFETCH(QString, refused);
    QFETCH(QString, opened);
    const int login = Login();
    QVERIFY(login >= 0);
    HcClientRecord client = {2, 0, 0, 0};
    const int stream = NET_DVR_RealPlay(login, &client);
    QVERIFY(stream >= 0);
    QVERIFY(NET_DVR_SetRealDataCallBack(stream, &OnFrames, nullptr));
    const int alarm = NET_DVR_SetupAlarmChan(login);
    QVERIFY(alarm >= 0);
    const int talk = NET_DVR_StartVoiceCom(login, &OnVoice, nullptr);
    QVERIFY(talk >= 0);
    auto close = qScopeGuard([&] {
        m_sim.CommandOk("busy nvr " + kind + " 0");
        NET_DVR_StopVoiceCom(talk);
        NET_DVR_CloseAlarmChan(alarm);
        NET_DVR_StopRealPlay(stream);
        NET_DVR_Logout(login);
    });

    // The first open of that kind after the return is answered Busy.
    QVERIFY(m_sim.CommandOk("busy nvr " + kind + " 1"));
    QVERIFY(m_sim.ClearJournal("nvr"));
    QVERIFY(m_sim.Drop("nvr"));
    QVERIFY(m_sim.WaitForJournal("nvr", refused));
    QVERIFY2(m_sim.WaitForJournal("nvr", opened, 20000), qPrintable(m_sim.Journal("nvr").join('\n')));

    if (kind == "stream") {
        const int frames = g_frames;
        WAIT_VERIFY(g_frames >= frames + 25);
    } else if (kind == "subscribe") {
        QVERIFY(m_sim.Alarm("nvr", "motion", 3, true));
        WAIT_VERIFY(!MotionWith(3).isEmpty());
        QVERIFY(m_sim.Alarm("nvr", "motion", 3, false));
    } else {
        const int echoed = g_echoBytes;
        QByteArray audio(160, 'a');
        QVERIFY(NET_DVR_VoiceComSendData(talk, audio.constData(), uint32_t(audio.size())));
        WAIT_VERIFY(g_echoBytes >= echoed + audio.size());
    }
    // The retry thread ends once everything runs again; it may still be on its way out as the last open is seen.
    WAIT_COMPARE(RetryThreads(), 0);
}

void TestHcnetsdkRelogin::alarmEndedWhileAwayIsOff()
{
    const int login = Login();
    QVERIFY(login >= 0);
    const int alarm = NET_DVR_SetupAlarmChan(login);
    QVERIFY(alarm >= 0);
    auto close = qScopeGuard([&] {
        m_sim.Alarm("nvr", "motion", 0, false);
        m_sim.Alarm("nvr", "motion", 1, false);
        m_sim.Back("nvr");
        NET_DVR_CloseAlarmChan(alarm);
        NET_DVR_Logout(login);
    });
    QVERIFY(m_sim.Alarm("nvr", "motion", 0, true));
    WAIT_VERIFY(!MotionWith(0).isEmpty());

    QVERIFY(m_sim.Away("nvr"));
    WAIT_COMPARE(RetryThreads(), 1);
    QVERIFY(m_sim.Alarm("nvr", "motion", 0, false));
    QVERIFY(m_sim.ClearJournal("nvr"));
    QVERIFY(m_sim.Back("nvr"));
    QVERIFY(m_sim.WaitForJournal("nvr", "subscribe on", 20000));

    // The next motion record has the channel that is on now, and not the one that ended while away.
    QVERIFY(m_sim.Alarm("nvr", "motion", 1, true));
    WAIT_VERIFY(!MotionWith(1).isEmpty());
    QCOMPARE(int(MotionWith(1)[0]), 0);
}

QTEST_GUILESS_MAIN(TestHcnetsdkRelogin)
#include "tst_hcnetsdkrelogin.moc"
