// A loss the adapter tells for a login the module has not taken in yet, at each moment of the queue's login, and the
// answers to loss notices against the queue's own log-outs and logins, over the scriptable fake adapter: the hub's
// threads do not run, the test steps the queue.
#include "hubtestkit.h"
#include "logindevicemdl.h"

#include "datamanager.h"
#include "hubdevice.h"

#include "../statewait.h"

#include <kovointerface.h>

#include <QtTest>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

enum Moment { BeforeTheLogin, InsideTheAdaptersLogin, DuringTheConfigurationReads };

// The adapter's first login of a run gets handle 1 (each fake numbers its own from 1).
constexpr int kHandle = 1;
constexpr int kDevice = 7;
// Each configuration read of the adapter takes this long, so that a loss told after the first falls before the
// login is taken in.
constexpr int kConfigReadMs = 1000;

// Told inside the adapter's login, as an SDK that reports what is on as soon as it is subscribed: the alarm report
// the fake adapter makes before its login returns comes here instead of to the module, which tells the loss of
// that login then.
struct InsideLogin
{
    FakeAdapter adapter;
    std::atomic<int> told{0};

    static void OnAlarm(int login, int, unsigned char *, int, void *user)
    {
        auto *self = static_cast<InsideLogin *>(user);
        if (self->adapter.Disconnect(login))
            self->told = login;
    }
};

// Takes the adapter's journal into *journal until it holds the line; false when it did not come.
bool WaitForLine(const FakeAdapter &adapter, QList<QByteArray> *journal, const QByteArray &line)
{
    return QTest::qWaitFor(
        [&] {
            *journal += adapter.TakeJournal();
            return journal->contains(line);
        },
        30000);
}

} // namespace

Q_DECLARE_METATYPE(Moment)

class TestLoginEarlyLoss : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lossBeforeTheLoginIsTakenIn_data();
    void lossBeforeTheLoginIsTakenIn();
    void lostDeviceQueuedAgain_data();
    void lostDeviceQueuedAgain();
    void lateAnswerLeavesTheNewLogin_data();
    void lateAnswerLeavesTheNewLogin();
    void answerLogsOutBeforeItQueues_data();
    void answerLogsOutBeforeItQueues();

private:
    // The device controller's answer to a loss notice: log the handle out and queue the device again.
    void AnswerLoss(int handle);
    std::unique_ptr<HubTestKit> m_kit;
    std::unique_ptr<ManualHub> m_hub;
    UiRecords m_ui;
    CLoginDeviceMdl *m_login = nullptr;
    // The queue's steady clock: still unless a test moves it on.
    std::atomic<qint64> m_steadyMs{5000000};
};

void TestLoginEarlyLoss::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_kit.reset(new HubTestKit({0}));
    QVERIFY2(m_kit->Ok(), qPrintable(m_kit->Error()));
    m_kit->LoadDevices({{kDevice, 0, "127.0.0.5"}});
    // A still clock: no pause of the queue's comes into it.
    HubEnvironment env = GetHubEnvironment();
    m_steadyMs = 5000000;
    env.steadyMs = [this] { return m_steadyMs.load(); };
    SetHubEnvironment(env);
    m_hub.reset(new ManualHub);
    m_hub->SetUiCallback(&UiRecords::Callback, &m_ui);
    m_login = static_cast<CLoginDeviceMdl *>(m_hub->Module(MDL_MODULE_LOGIN));
    MdlMessage added = Notify(203, kDevice);
    m_hub->PostRequest(&added);
    m_hub->Pump();
    m_ui.Take();
}

void TestLoginEarlyLoss::cleanup()
{
    m_hub.reset();
    m_kit.reset();
}

void TestLoginEarlyLoss::lossBeforeTheLoginIsTakenIn_data()
{
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<bool>("loggedIn");
    // Kept for an earlier login of that number: this one goes ahead.
    QTest::newRow("told before the login began") << BeforeTheLogin << true;
    QTest::newRow("told inside the adapter's login") << InsideTheAdaptersLogin << false;
    QTest::newRow("told during the configuration reads") << DuringTheConfigurationReads << false;
}

void TestLoginEarlyLoss::lossBeforeTheLoginIsTakenIn()
{
    QFETCH(Moment, moment);
    QFETCH(bool, loggedIn);
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_kit->Adapter(0);
    InsideLogin inside{adapter};
    QList<QByteArray> journal;

    switch (moment) {
    case BeforeTheLogin:
        QVERIFY(adapter.Disconnect(kHandle));
        m_login->LoginQueueStep();
        journal = adapter.TakeJournal();
        break;
    case InsideTheAdaptersLogin: {
        auto setCallback = reinterpret_cast<void (*)(int, void *, void *)>(dlsym(adapter.module, "Kovo_SetMessageCallback"));
        QVERIFY(setCallback);
        setCallback(0, reinterpret_cast<void *>(&InsideLogin::OnAlarm), &inside);
        adapter.Script("login-alarm", 0);
        m_login->LoginQueueStep();
        QCOMPARE(inside.told.load(), kHandle);
        journal = adapter.TakeJournal();
        break;
    }
    case DuringTheConfigurationReads: {
        adapter.Script("config-ms", kConfigReadMs);
        std::thread queue([this] { m_login->LoginQueueStep(); });
        const QByteArray firstRead = "get " + QByteArray::number(kHandle) + " 1 -1";
        const bool read = QTest::qWaitFor(
            [&] {
                journal += adapter.TakeJournal();
                return journal.contains(firstRead);
            },
            30000);
        const bool told = read && adapter.Disconnect(kHandle);
        const QList<QByteArray> toldAt = journal + adapter.TakeJournal();
        queue.join();
        journal += adapter.TakeJournal();
        QVERIFY2(told, journal.join('|').constData());
        // Still inside the reads when the loss was told; else this machine stalled for longer than a read.
        QVERIFY2(!toldAt.contains("get " + QByteArray::number(kHandle) + " 2 -1"), toldAt.join('|').constData());
        break;
    }
    }
    m_hub->Pump();
    const QList<MdlMessage> ui = m_ui.Take();
    const QList<MdlMessage> tried = WithCode(ui, CLoginDeviceMdl::QueueLoginCode);
    QCOMPARE(tried.size(), 1);
    const QByteArray logout = "logout " + QByteArray::number(kHandle);

    if (loggedIn) {
        QCOMPARE(tried[0].param[0], 0);
        QCOMPARE(dm->GetLoginState(kDevice), 2);
        QCOMPARE(DeviceRef(dm->GetDevice(kDevice))->LoginHandle, kHandle);
        QVERIFY2(!journal.contains(logout), journal.join('|').constData());
        QVERIFY(m_login->LoginQueue().empty());
        // The loss kept from before does not linger: a loss of this login is told as any other.
        QVERIFY(adapter.Disconnect(kHandle));
        m_hub->Pump();
        QCOMPARE(dm->GetLoginState(kDevice), 3);
        const QList<MdlMessage> lost = WithCode(m_ui.Take(), 1);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(lost[0].param[7], kHandle);
        return;
    }
    // Not logged in: the adapter's login is ended, nothing is told of a device state, and the queue has it again
    // as a failed login that found no answer.
    QVERIFY2(dm->GetLoginState(kDevice) != 2, journal.join('|').constData());
    QCOMPARE(DeviceRef(dm->GetDevice(kDevice))->LoginHandle, 0);
    QVERIFY2(journal.contains(logout), journal.join('|').constData());
    QCOMPARE(tried[0].param[0], -2);
    QCOMPARE(tried[0].param[CLoginDeviceMdl::LoginErrorWord], int(KOVO_LOGIN_ERROR_NO_ANSWER));
    QCOMPARE(WithCode(ui, 1).size(), 0);
    const std::vector<CLoginDeviceMdl::LoginQueueEntry> queue = m_login->LoginQueue();
    QCOMPARE(int(queue.size()), 1);
    QCOMPARE(queue[0].deviceId, kDevice);
    QCOMPARE(queue[0].attempts, 1);
    QCOMPARE(queue[0].notBefore, m_steadyMs + CLoginDeviceMdl::FirstPauseMs);

    // The next pass after its pause logs it in, with the adapter's next handle.
    adapter.Script("config-ms", 0);
    adapter.Script("login-alarm", -1);
    m_steadyMs += CLoginDeviceMdl::FirstPauseMs;
    m_login->LoginQueueStep();
    m_hub->Pump();
    QCOMPARE(dm->GetLoginState(kDevice), 2);
    QCOMPARE(DeviceRef(dm->GetDevice(kDevice))->LoginHandle, kHandle + 1);
    QVERIFY(m_login->LoginQueue().empty());
    QCOMPARE(WithCode(m_ui.Take(), 1).size(), 1);
}

void TestLoginEarlyLoss::AnswerLoss(int handle)
{
    MdlMessage logout = Notify(206, kDevice);
    logout.param[7] = handle;
    logout.param[1] = 13;
    m_hub->PostRequest(&logout);
    m_hub->Pump();
}

void TestLoginEarlyLoss::lostDeviceQueuedAgain_data()
{
    // The device is logged in with handle 1 and loses it; the device controller's answers to the loss notice
    // (206 with reason 13) come as the row says, with the queue's passes between them. Whatever they are, the
    // device is logged in again, with one login, and keeps that login.
    QTest::addColumn<QString>("answers"); // per character: 'a' answer the loss of handle 1, 's' the queue's
                                          // clock moved on by the longest pause and a queue pass
    QTest::newRow("answered once") << "as";
    QTest::newRow("answered twice before the next login") << "aas";
    QTest::newRow("answered again after the next login") << "asa";
    QTest::newRow("answered twice, and again after the next login") << "aasa";
    // The controller found the device logged in again when the notice came (an earlier notice's login) and let it
    // be: the queue finds the device lost and not queued, and queues it after a while.
    QTest::newRow("not answered") << "ss";
    QTest::newRow("not answered, then answered late") << "ssa";
}

void TestLoginEarlyLoss::lostDeviceQueuedAgain()
{
    QFETCH(QString, answers);
    // One step passes the wait for a lost device that nothing queued, and its login's pause.
    constexpr int kStepMs = qMax(int(CLoginDeviceMdl::StayedUpMs), qMax(int(CLoginDeviceMdl::MaxPauseMs),
                                                                       int(CLoginDeviceMdl::LostUnqueuedMs)));
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_kit->Adapter(0);
    m_login->LoginQueueStep();
    m_hub->Pump();
    QCOMPARE(dm->GetLoginState(kDevice), 2);
    m_ui.Take();
    adapter.TakeJournal();
    QVERIFY(adapter.Disconnect(kHandle));
    m_hub->Pump();
    QCOMPARE(dm->GetLoginState(kDevice), 3);
    for (const QChar step : answers) {
        if (step == QLatin1Char('a')) {
            AnswerLoss(kHandle);
            // Its log-out, which the adapter returns at once, has returned before the queue's clock moves on past
            // the bound for a log-out that does not return.
            WAIT_VERIFY(m_login->LogoutsUnderWay() == 0);
        } else {
            m_steadyMs += kStepMs;
            m_login->LoginQueueStep();
            m_hub->Pump();
        }
    }
    QVERIFY(m_login->LoginQueue().empty());
    const QList<QByteArray> journal = adapter.TakeJournal();
    const QByteArray trace = journal.join('|');
    QVERIFY2(dm->GetLoginState(kDevice) == 2, trace.constData());
    QCOMPARE(DeviceRef(dm->GetDevice(kDevice))->LoginHandle, kHandle + 1);
    int logins = 0;
    for (const QByteArray &line : journal)
        logins += line.startsWith("login ");
    QCOMPARE(logins, 1);
    QVERIFY2(journal.contains("logout " + QByteArray::number(kHandle)), trace.constData());
    QVERIFY2(!journal.contains("logout " + QByteArray::number(kHandle + 1)), trace.constData());

    // The new login's own loss is told and answered as any other.
    m_ui.Take();
    QVERIFY(adapter.Disconnect(kHandle + 1));
    m_hub->Pump();
    QCOMPARE(dm->GetLoginState(kDevice), 3);
    const QList<MdlMessage> lost = WithCode(m_ui.Take(), 1);
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost[0].param[7], kHandle + 1);
    AnswerLoss(kHandle + 1);
    WAIT_VERIFY(m_login->LogoutsUnderWay() == 0);
    m_steadyMs += CLoginDeviceMdl::MaxPauseMs;
    m_login->LoginQueueStep();
    m_hub->Pump();
    QCOMPARE(dm->GetLoginState(kDevice), 2);
    QCOMPARE(DeviceRef(dm->GetDevice(kDevice))->LoginHandle, kHandle + 2);
}

void TestLoginEarlyLoss::lateAnswerLeavesTheNewLogin_data()
{
    QTest::addColumn<int>("newHandle");
    QTest::addColumn<bool>("answeredFirst"); // the answer is done before the queue's new login begins
    QTest::addColumn<int>("logins");         // the adapter's logins after the loss
    // Before the new login the answer finds the device without a login, and leaves it to the queue.
    QTest::newRow("answered before the new login, which has a handle of its own") << kHandle + 1 << true << 1;
    QTest::newRow("answered before the new login, which gets the freed handle") << kHandle << true << 1;
    // After it the answer finds the new login's handle: one of its own is left alone.
    QTest::newRow("answered after the new login, which has a handle of its own") << kHandle + 1 << false << 1;
    // The answer names the handle the device holds again: it logs that login out and queues the device, a login too
    // many, but none is left behind.
    QTest::newRow("answered after the new login, which gets the freed handle") << kHandle << false << 2;
}

// The answer to a loss notice comes late, once the queue itself has logged the device out of the lost handle: before
// the queue's new login or after it, each order made to happen. No login of the device is ever left behind, nor is
// one written over.
void TestLoginEarlyLoss::lateAnswerLeavesTheNewLogin()
{
    QFETCH(int, newHandle);
    QFETCH(bool, answeredFirst);
    QFETCH(int, logins);
    static_assert(CLoginDeviceMdl::LostUnqueuedMs < CLoginDeviceMdl::StayedUpMs,
                  "a lost device queued after the wait may still be one lost soon after its login");
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_kit->Adapter(0);
    if (newHandle == kHandle)
        adapter.Script("handle", kHandle);
    m_login->LoginQueueStep();
    m_hub->Pump();
    QCOMPARE(DeviceRef(dm->GetDevice(kDevice))->LoginHandle, kHandle);

    // Lost, and the notice not answered yet: the queue notes the device, then after the wait logs it out of its
    // handle itself.
    QVERIFY(adapter.Disconnect(kHandle));
    m_hub->Pump();
    QCOMPARE(dm->GetLoginState(kDevice), 3);
    m_login->LoginQueueStep();
    QVERIFY(m_login->LoginQueue().empty());
    adapter.TakeJournal();
    QList<QByteArray> journal;
    const QByteArray lostLogout = "logout " + QByteArray::number(kHandle);
    if (answeredFirst) {
        // Lost soon after its login: the queue logs it in again only after a pause. The answer is sent while the
        // queue's log-out has not returned (the adapter holds it), and is done before that pause is over.
        m_steadyMs += CLoginDeviceMdl::LostUnqueuedMs;
        adapter.Script("logout-hold", 1);
        std::thread queue([this] { m_login->LoginQueueStep(); });
        const bool queueLogsOut = WaitForLine(adapter, &journal, lostLogout);
        MdlMessage answer = Notify(206, kDevice);
        answer.param[7] = kHandle;
        answer.param[1] = 13;
        m_hub->PostRequest(&answer);
        std::thread answering([this] { m_hub->Pump(); });
        adapter.Script("logout-hold", 0);
        queue.join();
        answering.join();
        m_hub->Pump();
        journal += adapter.TakeJournal();
        QVERIFY2(queueLogsOut, journal.join('|').constData());
        // Logged out and queued, not logged in again: the answer found the device without a login.
        WAIT_VERIFY(DeviceRef(dm->GetDevice(kDevice))->LoginHandle == 0 && m_login->LoginQueue().size() == 1);
        journal += adapter.TakeJournal();
        QCOMPARE(dm->GetLoginState(kDevice), 3);
        QVERIFY2(std::none_of(journal.begin(), journal.end(), [](const QByteArray &l) { return l.startsWith("login "); }),
                 journal.join('|').constData());
    } else {
        // The login stayed up: the queue logs the device out and in again at once, and the answer comes once the new
        // login is taken in.
        m_steadyMs += CLoginDeviceMdl::StayedUpMs;
        m_login->LoginQueueStep();
        m_hub->Pump();
        WAIT_VERIFY(dm->GetLoginState(kDevice) == 2 && DeviceRef(dm->GetDevice(kDevice))->LoginHandle == newHandle);
        journal += adapter.TakeJournal();
        QVERIFY2(journal.contains(lostLogout), journal.join('|').constData());
        AnswerLoss(kHandle);
        WAIT_VERIFY(m_login->LogoutsUnderWay() == 0);
    }

    // Passes until the device is logged in: each login followed the log-out of the one before, and the last one is
    // the device's.
    for (int pass = 0; pass < 3 && !(dm->GetLoginState(kDevice) == 2 && m_login->LoginQueue().empty()); ++pass) {
        m_steadyMs += CLoginDeviceMdl::MaxPauseMs;
        m_login->LoginQueueStep();
        m_hub->Pump();
    }
    journal += adapter.TakeJournal();
    const QByteArray trace = journal.join('|');
    QVERIFY2(dm->GetLoginState(kDevice) == 2, trace.constData());
    QVERIFY2(DeviceRef(dm->GetDevice(kDevice))->LoginHandle == newHandle, trace.constData());
    QVERIFY(m_login->LoginQueue().empty());
    int made = 0;
    int loggedIn = 1; // the lost login
    for (const QByteArray &line : journal) {
        if (line.startsWith("logout "))
            --loggedIn;
        if (line.startsWith("login ")) {
            ++made;
            QVERIFY2(++loggedIn == 1, trace.constData());
        }
    }
    QVERIFY2(made == logins && loggedIn == 1, trace.constData());

    // Its own loss is answered as any other.
    QVERIFY(adapter.Disconnect(newHandle));
    m_hub->Pump();
    AnswerLoss(newHandle);
    QCOMPARE(DeviceRef(dm->GetDevice(kDevice))->LoginHandle, 0);
    QCOMPARE(dm->GetLoginState(kDevice), 3);
    // Queued once its log-out, on the module's log-out threads, has returned.
    WAIT_VERIFY(m_login->LogoutsUnderWay() == 0);
    QCOMPARE(int(m_login->LoginQueue().size()), 1);
}

void TestLoginEarlyLoss::answerLogsOutBeforeItQueues_data()
{
    QTest::addColumn<bool>("scheduled"); // the queue's passes run while the answer's log-out waits
    QTest::addColumn<int>("rounds");
    QTest::newRow("queue passes while the log-out waits") << true << 10;
    QTest::newRow("queue passes at any moment") << false << 200;
}

// The adapter gives the freed handle out again, and its log-out ends the login only as it returns (a device that
// answers late). The answer to a loss notice beside the queue's passes: no login the queue makes is ended by the
// answer's log-out, and once the answer is done the device is logged in or queued.
void TestLoginEarlyLoss::answerLogsOutBeforeItQueues()
{
    QFETCH(bool, scheduled);
    QFETCH(int, rounds);
    // Long enough that the passes fall inside the log-out's wait, on a loaded machine too.
    const int logoutMs = scheduled ? 300 : 0;
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_kit->Adapter(0);
    adapter.Script("handle", kHandle);
    m_login->LoginQueueStep();
    m_hub->Pump();
    QCOMPARE(DeviceRef(dm->GetDevice(kDevice))->LoginHandle, kHandle);
    adapter.Script("logout-ends-ms", logoutMs);
    for (int round = 0; round < rounds; ++round) {
        // The login stayed up: the device is logged in again at once.
        m_steadyMs += CLoginDeviceMdl::StayedUpMs;
        QVERIFY(adapter.Disconnect(kHandle));
        m_hub->Pump();
        QCOMPARE(dm->GetLoginState(kDevice), 3);
        adapter.TakeJournal();
        QList<QByteArray> journal;
        std::atomic<bool> answered{false};
        std::thread answer([&] {
            AnswerLoss(kHandle);
            answered = true;
        });
        if (scheduled) {
            const QByteArray begun = "logout-begins " + QByteArray::number(kHandle);
            const bool waiting = WaitForLine(adapter, &journal, begun);
            // A pass, and one after the wait for a lost device that nothing queued.
            if (waiting) {
                m_login->LoginQueueStep();
                m_steadyMs += CLoginDeviceMdl::LostUnqueuedMs;
                m_login->LoginQueueStep();
            }
            answer.join();
            QVERIFY2(waiting, journal.join('|').constData());
        } else {
            while (!answered)
                m_login->LoginQueueStep();
            answer.join();
        }
        // The answer's log-out runs on the module's log-out threads: the device is queued once it has returned.
        while (m_login->LogoutsUnderWay() > 0)
            m_login->LoginQueueStep();
        m_hub->Pump();
        const bool loggedInOrQueued = dm->GetLoginState(kDevice) == 2 || !m_login->LoginQueue().empty();
        for (int pass = 0; pass < 3 && !(dm->GetLoginState(kDevice) == 2 && m_login->LoginQueue().empty()); ++pass) {
            m_steadyMs += CLoginDeviceMdl::MaxPauseMs;
            m_login->LoginQueueStep();
            m_hub->Pump();
        }
        journal += adapter.TakeJournal();
        const QByteArray trace = "round " + QByteArray::number(round) + ": " + journal.join('|');
        QVERIFY2(loggedInOrQueued, trace.constData());
        QVERIFY2(dm->GetLoginState(kDevice) == 2 && m_login->LoginQueue().empty(), trace.constData());
        // Every login follows the log-out of the one before: the device's login is the one its adapter holds.
        int loggedIn = 1; // the lost login
        for (const QByteArray &line : journal) {
            if (line.startsWith("logout "))
                --loggedIn;
            if (line.startsWith("login "))
                QVERIFY2(++loggedIn == 1, trace.constData());
        }
        QVERIFY2(loggedIn == 1, trace.constData());
    }
}

QTEST_GUILESS_MAIN(TestLoginEarlyLoss)
#include "tst_loginearlyloss.moc"
