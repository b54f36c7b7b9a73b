// The answer to a loss notice (206, reason 13) against the login queue's own log-out and login of the same device,
// over the scriptable fake adapter whose log-out waits as one to a device that does not answer. The hub's threads do
// not run: the test steps the queue on a thread of its own and answers the loss on its main thread.
#include "hubtestkit.h"
#include "logindevicemdl.h"

#include "datamanager.h"
#include "hubdevice.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

constexpr int kDevice = 7;
constexpr int kLostHandle = 1;
// Long enough that the answer's log-out starts while the queue's is still waiting, on a loaded machine too.
constexpr int kLogoutMs = 1000;

} // namespace

class TestLossAnswer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lateAnswerLeavesTheNewLogin_data();
    void lateAnswerLeavesTheNewLogin();

private:
    void AnswerLoss(int handle);
    QList<QByteArray> Journal();

    std::unique_ptr<HubTestKit> m_kit;
    std::unique_ptr<ManualHub> m_hub;
    UiRecords m_ui;
    CLoginDeviceMdl *m_login = nullptr;
    std::atomic<qint64> m_steadyMs{5000000};
    QList<QByteArray> m_journal;
};

void TestLossAnswer::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_kit.reset(new HubTestKit({0}));
    QVERIFY2(m_kit->Ok(), qPrintable(m_kit->Error()));
    m_kit->LoadDevices({{kDevice, 0, "127.0.0.5"}});
    HubEnvironment env = GetHubEnvironment();
    m_steadyMs = 5000000;
    env.steadyMs = [this] { return m_steadyMs.load(); };
    SetHubEnvironment(env);
    m_hub.reset(new ManualHub);
    m_hub->SetUiCallback(&UiRecords::Callback, &m_ui);
    m_login = static_cast<CLoginDeviceMdl *>(m_hub->Module(MDL_MODULE_LOGIN));
    m_journal.clear();
}

void TestLossAnswer::cleanup()
{
    m_hub.reset();
    m_kit.reset();
}

void TestLossAnswer::AnswerLoss(int handle)
{
    MdlMessage logout = Notify(206, kDevice);
    logout.param[7] = handle;
    logout.param[1] = 13;
    m_hub->PostRequest(&logout);
    m_hub->Pump();
}

QList<QByteArray> TestLossAnswer::Journal()
{
    m_journal += m_kit->Adapter(0).TakeJournal();
    return m_journal;
}

void TestLossAnswer::lateAnswerLeavesTheNewLogin_data()
{
    QTest::addColumn<int>("newHandle");
    QTest::newRow("the new login has a handle of its own") << kLostHandle + 1;
    QTest::newRow("the adapter gives the freed handle out again") << kLostHandle;
}

void TestLossAnswer::lateAnswerLeavesTheNewLogin()
{
    QFETCH(int, newHandle);
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_kit->Adapter(0);
    if (newHandle == kLostHandle)
        adapter.Script("handle", kLostHandle);
    MdlMessage added = Notify(203, kDevice);
    m_hub->PostRequest(&added);
    m_hub->Pump();
    m_login->LoginQueueStep();
    m_hub->Pump();
    QCOMPARE(DeviceRef(dm->GetDevice(kDevice))->LoginHandle, kLostHandle);

    // Lost, and the notice not answered yet: the queue notes the device, then after the wait logs it out of its
    // handle itself and in again at once (the login had stayed up).
    QVERIFY(adapter.Disconnect(kLostHandle));
    m_hub->Pump();
    QCOMPARE(dm->GetLoginState(kDevice), 3);
    m_login->LoginQueueStep();
    QVERIFY(m_login->LoginQueue().empty());
    m_steadyMs += std::max(CLoginDeviceMdl::LostUnqueuedMs, CLoginDeviceMdl::StayedUpMs);
    adapter.Script("logout-ms", kLogoutMs);
    adapter.TakeJournal();
    std::thread queue([this] { m_login->LoginQueueStep(); });
    const QByteArray lostLogout = "logout " + QByteArray::number(kLostHandle);
    const bool queueLogsOut = QTest::qWaitFor([&] { return Journal().contains(lostLogout); }, 30000);
    // The answer comes while the queue's log-out waits: it still finds the lost handle, and its own log-out of it
    // returns after the queue has logged the device in again.
    if (queueLogsOut)
        AnswerLoss(kLostHandle);
    queue.join();
    m_hub->Pump();
    const QByteArray trace = Journal().join('|');
    QVERIFY2(queueLogsOut, trace.constData());

    // The new login is the device's, and the only one: nothing of it was written over, logged out or queued again.
    QVERIFY2(DeviceRef(dm->GetDevice(kDevice))->LoginHandle == newHandle, trace.constData());
    QVERIFY2(dm->GetLoginState(kDevice) == 2, trace.constData());
    QVERIFY(m_login->LoginQueue().empty());
    m_steadyMs += CLoginDeviceMdl::MaxPauseMs;
    m_login->LoginQueueStep();
    m_hub->Pump();
    const QList<QByteArray> journal = Journal();
    const auto lines = [&journal](const char *start) {
        return int(std::count_if(journal.begin(), journal.end(), [start](const QByteArray &l) { return l.startsWith(start); }));
    };
    QVERIFY2(lines("login ") == 1 && lines("logout ") == 1, journal.join('|').constData());
    QCOMPARE(DeviceRef(dm->GetDevice(kDevice))->LoginHandle, newHandle);
    QCOMPARE(dm->GetLoginState(kDevice), 2);

    // Its own loss is answered as any other.
    QVERIFY(adapter.Disconnect(newHandle));
    m_hub->Pump();
    adapter.Script("logout-ms", 0);
    AnswerLoss(newHandle);
    QCOMPARE(DeviceRef(dm->GetDevice(kDevice))->LoginHandle, 0);
    QCOMPARE(dm->GetLoginState(kDevice), 3);
    QCOMPARE(int(m_login->LoginQueue().size()), 1);
}

QTEST_GUILESS_MAIN(TestLossAnswer)
#include "tst_lossanswer.moc"
