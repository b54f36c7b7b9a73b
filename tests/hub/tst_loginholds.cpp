// No device's login or log-out holds another's, nor the login module's own thread; a device deleted while its login
// succeeds is logged out. The hub is stepped; the fake adapter holds a login or a log-out for as long as a test
// likes.
#include "loginmdlfixture.h"

#include "datamanager.h"
#include "hubdevice.h"

#include "../statewait.h"

#include <QtTest>

#include <thread>

namespace {

constexpr int kHeldPort = 9;

int Count(const QList<QByteArray> &journal, const QByteArray &prefix)
{
    return int(std::count_if(journal.begin(), journal.end(), [&](const QByteArray &l) { return l.startsWith(prefix); }));
}

// Whatever the outcome, what the adapter holds is let go, and the threads that waited on it are joined, before the
// module goes.
struct LetGo
{
    FakeAdapter adapter;
    std::vector<std::thread> threads;
    ~LetGo()
    {
        adapter.Script("login-hold-port", -1);
        adapter.Script("logout-hold", 0);
        for (std::thread &t : threads)
            t.join();
    }
};

} // namespace

class TestLoginHolds : public QObject, public LoginMdlFixture
{
    Q_OBJECT
private slots:
    void cleanup() { Stop(); }
    void requestForHeldAttemptIsNoted();
    void hangingLogoutHoldsNoTakeIn();
    void deletedDuringLogin_data();
    void deletedDuringLogin();
    void endLogsOutLoginOfDeletedDevice();

private:
    // Queues the device (whose port the adapter holds) and begins its attempt.
    void StartHeldLogin(const FakeAdapter &adapter, int deviceId)
    {
        adapter.Script("login-hold-port", kHeldPort);
        MdlMessage added = Notify(203, deviceId);
        m_run->hub->PostRequest(&added);
        m_run->hub->Pump();
        QCOMPARE(m_run->login->StartDueLogins(m_steadyMs), 1);
    }
};

// A login request for a device whose attempt the SDK holds is noted, not waited for: the module answers the next
// request at once, and the held attempt's end answers the noted one.
void TestLoginHolds::requestForHeldAttemptIsNoted()
{
    TestDevice held{7, 0, "127.0.0.5"};
    held.port = kHeldPort;
    Start({0}, {held, {8, 0, "127.0.0.6"}});
    CDataManager *dm = CDataManager::GetInstance();
    LogIn(8);
    QCOMPARE(dm->GetLoginState(8), 2);
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LetGo letGo{adapter, {}};
    StartHeldLogin(adapter, 7);
    m_run->ui.Take();

    MdlMessage forHeld = Request(202, 7, 55);
    MdlMessage forOther = Request(202, 8, 56);
    m_run->hub->PostRequest(&forHeld);
    m_run->hub->PostRequest(&forOther);
    std::atomic<bool> pumped{false};
    letGo.threads.emplace_back([this, &pumped] {
        m_run->hub->Pump();
        pumped = true;
    });
    QList<MdlMessage> answers;
    const auto answered = [&](quint32 seq) {
        answers += WithCode(m_run->ui.Take(), 202);
        return std::any_of(answers.begin(), answers.end(), [seq](const MdlMessage &m) { return m.seqId == seq; });
    };
    WAIT_VERIFY(answered(56));
    WAIT_VERIFY(pumped.load());
    QVERIFY(!answered(55));
    QCOMPARE(dm->GetLoginState(7), 0);

    // Released: the attempt logs the device in, and answers the noted request (the queue told the login itself).
    adapter.Script("login-released", 1);
    WAIT_VERIFY([&] {
        m_run->hub->Pump();
        return answered(55);
    }());
    const auto it = std::find_if(answers.begin(), answers.end(), [](const MdlMessage &m) { return m.seqId == 55; });
    QCOMPARE(it->result, 1);
    QCOMPARE(dm->GetLoginState(7), 2);
}

// A lost device's log-out that the SDK holds (the queue makes it once nothing answered the loss) holds no other
// device's login: the other device's take-in does not wait for it.
void TestLoginHolds::hangingLogoutHoldsNoTakeIn()
{
    Start({0}, {{7, 0, "127.0.0.5"}, {8, 0, "127.0.0.6"}});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LogIn(7);
    const int handle = DeviceRef(dm->GetDevice(7))->LoginHandle;
    QVERIFY(handle > 0);
    QVERIFY(adapter.Disconnect(handle));
    m_run->hub->Pump();
    QCOMPARE(dm->GetLoginState(7), 3);
    m_run->login->LoginQueueStep(); // the loss is seen, not answered
    MdlMessage added = Notify(203, 8);
    m_run->hub->PostRequest(&added);
    m_run->hub->Pump();
    adapter.TakeJournal();

    LetGo letGo{adapter, {}};
    adapter.Script("logout-hold", 1);
    m_steadyMs += CLoginDeviceMdl::LostUnqueuedMs;
    letGo.threads.emplace_back([this] { m_run->login->LoginQueueStep(); });
    QList<QByteArray> journal;
    WAIT_VERIFY([&] {
        journal += adapter.TakeJournal();
        return journal.contains("logout " + QByteArray::number(handle));
    }());
    // The queue's log-out is held: the other device's login is made and taken in meanwhile.
    letGo.threads.emplace_back([this] { m_run->login->StartDueLogins(m_steadyMs); });
    WAIT_VERIFY(dm->GetLoginState(8) == 2);
    QCOMPARE(dm->GetLoginState(7), 3);
    adapter.Script("logout-hold", 0);
    for (std::thread &t : letGo.threads)
        t.join();
    letGo.threads.clear();
    // Once its log-out has returned, the lost device is queued and logged in again.
    WAIT_VERIFY([&] {
        m_steadyMs += 1000;
        m_run->login->LoginQueueStep();
        return dm->GetLoginState(7) == 2;
    }());
}

void TestLoginHolds::deletedDuringLogin_data()
{
    QTest::addColumn<bool>("told");
    QTest::newRow("deleted, and the module told (204)") << true;
    QTest::newRow("gone from the list, the module not told yet") << false;
}

// A device deleted while its login is under way and then succeeds: the new login is logged out, nothing is written
// to the list, and the end has nothing left to log out.
void TestLoginHolds::deletedDuringLogin()
{
    QFETCH(bool, told);
    TestDevice device{7, 0, "127.0.0.5"};
    device.port = kHeldPort;
    Start({0}, {device});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LetGo letGo{adapter, {}};
    StartHeldLogin(adapter, 7);
    QList<QByteArray> journal;
    WAIT_VERIFY([&] {
        journal += adapter.TakeJournal();
        return Count(journal, "login ") == 1;
    }());

    dm->DeleteDevice(7);
    if (told) {
        MdlMessage deleted = Notify(204, 7);
        m_run->hub->PostRequest(&deleted);
        m_run->hub->Pump();
    }
    adapter.Script("login-released", 1);
    WAIT_VERIFY(m_run->login->LoginsUnderWay() == 0);
    journal += adapter.TakeJournal();
    QVERIFY2(Count(journal, "logout ") == 1, journal.join('|').constData());
    QVERIFY(!dm->GetDevice(7));
    QVERIFY(m_run->login->LoginQueue().empty());
    QVERIFY(m_run->login->LogoutAll(-1));
    journal += adapter.TakeJournal();
    QVERIFY2(Count(journal, "logout ") == 1, journal.join('|').constData());
}

// A device deleted once its login was taken in, where the deletion saw no handle (it read the record just before):
// the end logs that login out all the same.
void TestLoginHolds::endLogsOutLoginOfDeletedDevice()
{
    Start({0}, {{7, 0, "127.0.0.5"}, {8, 0, "127.0.0.6"}});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LogIn(7);
    LogIn(8);
    const int gone = DeviceRef(dm->GetDevice(7))->LoginHandle;
    const int kept = DeviceRef(dm->GetDevice(8))->LoginHandle;
    dm->DeleteDevice(7);
    adapter.TakeJournal();
    QVERIFY(m_run->login->LogoutAll(-1));
    const QList<QByteArray> journal = adapter.TakeJournal();
    QVERIFY2(journal.contains("logout " + QByteArray::number(gone)), journal.join('|').constData());
    QVERIFY2(journal.contains("logout " + QByteArray::number(kept)), journal.join('|').constData());
    QCOMPARE(Count(journal, "logout "), 2);
}

QTEST_GUILESS_MAIN(TestLoginHolds)
#include "tst_loginholds.moc"
