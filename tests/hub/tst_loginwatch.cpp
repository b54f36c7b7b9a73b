// The login module and its address watch: the watch follows the queue (a queued device at its address, a name at the
// address its login resolved, no device logged in or reached through a tunnel), and a device whose port refused and
// now takes the connection (a real listener on loopback) is tried at once, its pause or no; one whose answer did not
// change keeps its pause. The hub and the watch are stepped.
#include "loginmdlfixture.h"

#include "addresswatch.h"
#include "datamanager.h"
#include "hostlookup.h"
#include "hubdevice.h"
#include "loopbackport.h"

#include "../statewait.h"

#include <QtTest>

class TestLoginWatch : public QObject, public LoginMdlFixture
{
    Q_OBJECT
private slots:
    void cleanup() { Stop(); }
    void watchFollowsTheQueue();
    void takenAgainIsTriedAtOnce();
    void startKeepsTheListsOrderAndAnAddGoesFirst();
};

// The start announces the stored list: its devices are tried in the list's order. A device the user adds meanwhile
// goes ahead of them all, however many the start still has to try.
void TestLoginWatch::startKeepsTheListsOrderAndAnAddGoesFirst()
{
    QList<TestDevice> devices;
    for (int id = 11; id <= 15; ++id)
        devices.append({id, 0, "127.0.0.11"});
    Start({0}, devices);
    for (int id = 11; id <= 14; ++id) {
        MdlMessage announced = Notify(203, id);
        m_run->hub->PostRequest(&announced);
    }
    MdlMessage added = Notify(203, 15);
    added.param[MDL_PARAM_VALUE] = 1;
    m_run->hub->PostRequest(&added);
    m_run->hub->Pump();
    QList<int> order;
    for (const CLoginDeviceMdl::LoginQueueEntry &entry : m_run->login->LoginQueue())
        order.append(entry.deviceId);
    QCOMPARE(order, QList<int>({15, 11, 12, 13, 14}));
}

void TestLoginWatch::watchFollowsTheQueue()
{
    TestDevice named{8, 0, "camera.example"};
    named.addressKind = 1;
    named.password = "bad";
    TestDevice tunnel{9, 0, "127.0.0.9"};
    tunnel.addressKind = 3;
    tunnel.password = "bad";
    TestDevice refusing{7, 0, "127.0.0.7"};
    refusing.password = "bad";
    platform::SetHostLookup([](const QString &) { return QStringLiteral("127.0.0.8"); });
    Start({0}, {refusing, named, tunnel, {10, 0, "127.0.0.10"}});
    CAddressWatch *watch = m_run->login->AddressWatch();
    QVERIFY(watch);
    for (int id : {7, 8, 9, 10}) {
        MdlMessage added = Notify(203, id);
        m_run->hub->PostRequest(&added);
    }
    m_run->hub->Pump();
    m_run->login->LoginQueueStep();
    m_run->hub->Pump();
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(10), 2);
    // Watched once the queue looks again: the refused device at its address, the name where its login found it.
    m_run->login->LoginQueueStep();
    QVERIFY(watch->Watched(7));
    QVERIFY(watch->Watched(8));
    QVERIFY(!watch->Watched(9));  // a tunnel's login reaches no address of the device's own
    QVERIFY(!watch->Watched(10)); // logged in
    // Deleted: no longer watched.
    MdlMessage deleted = Notify(204, 7);
    m_run->hub->PostRequest(&deleted);
    m_run->hub->Pump();
    m_run->login->LoginQueueStep();
    QVERIFY(!watch->Watched(7));
}

// A device whose login failed (its port refuses) waits its pause; once its port takes connections, the watch tells
// it and it is tried at once, its pause not over. Without a change (it refused all along) it keeps its pause.
void TestLoginWatch::takenAgainIsTriedAtOnce()
{
    LoopbackPort port;
    QVERIFY(port.Number() > 0);
    TestDevice device{7, 0, "127.0.0.1"};
    device.port = port.Number();
    Start({0}, {device});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    CAddressWatch *watch = m_run->login->AddressWatch();
    adapter.Script("refuse", 1);
    LogIn(7);
    QCOMPARE(dm->GetLoginState(7), 0);
    m_run->login->LoginQueueStep(); // the queue looks again: watched
    QVERIFY(watch->Watched(7));
    WAIT_VERIFY([&] {
        watch->Step(100);
        return watch->Last(7) == CWatchSchedule::Refused;
    }());
    // Its answer unchanged, its pause holds.
    QCOMPARE(m_run->login->StartDueLogins(m_steadyMs), 0);

    adapter.Script("refuse", 0);
    QVERIFY(port.Listen());
    WAIT_VERIFY([&] {
        watch->Step(100);
        return watch->Last(7) == CWatchSchedule::Taken;
    }());
    // The clock has not moved: its pause is not over, and it begins all the same.
    QCOMPARE(m_run->login->StartDueLogins(m_steadyMs), 1);
    WAIT_VERIFY(m_run->login->LoginsUnderWay() == 0);
    QCOMPARE(dm->GetLoginState(7), 2);
}

QTEST_GUILESS_MAIN(TestLoginWatch)
#include "tst_loginwatch.moc"
