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

#include <functional>

class TestLoginWatch : public QObject, public LoginMdlFixture
{
    Q_OBJECT
private slots:
    void cleanup() { Stop(); }
    void watchFollowsTheQueue();
    void takenAgainIsTriedAtOnce();
    void startKeepsTheListsOrderAndAnAddGoesFirst();
    void editedDeviceTriedAtOnce_data();
    void editedDeviceTriedAtOnce();
    void returnKeepsTheReloginPause();
};

namespace {

// The device's settings in the store changed as the Devices page changes them.
void Edit(int deviceId, const std::function<void(DEVICE_INFO *)> &change)
{
    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO edited;
    {
        DeviceRef device(dm->GetDevice(deviceId));
        QVERIFY(device);
        edited.Assign(*device.get());
    }
    change(&edited);
    QCOMPARE(dm->ModifyDevice(deviceId, &edited), 0);
}

} // namespace

void TestLoginWatch::editedDeviceTriedAtOnce_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("what");
    for (bool loggedIn : {false, true}) {
        for (const char *what : {"address", "port", "host name"})
            QTest::addRow("%s, its %s", loggedIn ? "logged in" : "never logged in", what)
                << loggedIn << QString::fromLatin1(what);
    }
}

// A device the user corrects (its address, port or host name) is tried with the new settings at once: ahead of the
// failing devices queued before it, its pause or no (the clock does not move), whether it never logged in (failing,
// queued) or is logged in (logged out to be logged in again). A name's old address is no longer watched from the
// edit on.
void TestLoginWatch::editedDeviceTriedAtOnce()
{
    QFETCH(bool, loggedIn);
    QFETCH(QString, what);
    const bool named = what == QLatin1String("host name");
    platform::SetHostLookup([](const QString &name) {
        return name == QLatin1String("old.example") ? QStringLiteral("127.0.0.70") : QStringLiteral("127.0.0.71");
    });
    TestDevice device{7, 0, named ? "old.example" : "127.0.0.7"};
    device.addressKind = named ? 1 : 0;
    device.password = loggedIn ? "good" : "bad";
    QList<TestDevice> devices{device};
    for (int id = 11; id <= 13; ++id) {
        TestDevice failing{id, 0, "127.0.0.11"};
        failing.port = 8000 + id;
        failing.password = "bad";
        devices.append(failing);
    }
    Start({0}, devices);
    CDataManager *dm = CDataManager::GetInstance();
    CAddressWatch *watch = m_run->login->AddressWatch();
    LogIn(7);
    QCOMPARE(dm->GetLoginState(7), loggedIn ? 2 : 0);
    const int handle = DeviceRef(dm->GetDevice(7))->LoginHandle;
    if (!loggedIn) {
        m_run->login->LoginQueueStep(); // the queue looks again: watched where its login went
        QVERIFY(watch->Watched(7));
    }
    // Failing devices queued before the edit, due at once.
    for (int id = 11; id <= 13; ++id) {
        MdlMessage added = Notify(203, id);
        m_run->hub->PostRequest(&added);
    }
    m_run->hub->Pump();
    m_run->kit->Adapter(0).TakeJournal();
    m_run->ui.Take();

    Edit(7, [&](DEVICE_INFO *d) {
        if (what == QLatin1String("port"))
            d->Port = 8100;
        else
            DEVICE_INFO::SetText(d->Adress, sizeof d->Adress, named ? "new.example" : "127.0.0.8");
        DEVICE_INFO::SetText(d->PassWord, sizeof d->PassWord, "good");
    });
    MdlMessage updated = Notify(205, 7);
    m_run->hub->PostRequest(&updated);
    m_run->hub->Pump();
    if (named)
        QVERIFY(!watch->Watched(7)); // not at the old name's address, not even until the queue looks again
    if (loggedIn) {
        // Logged out to be logged in again, as the device controller answers the notice.
        QCOMPARE(WithCode(m_run->ui.Take(), 1).size(), 1);
        AnswerLoss(7, handle);
        WAIT_VERIFY(m_run->login->LogoutsUnderWay() == 0 && m_run->login->LoginQueue().size() == 4u);
    }
    const std::vector<CLoginDeviceMdl::LoginQueueEntry> queue = m_run->login->LoginQueue();
    QCOMPARE(queue.front().deviceId, 7);
    QVERIFY(queue.front().prompted);
    // The clock has not moved: its pause, if any, is not over, and it goes first all the same.
    QVERIFY(m_run->login->StartDueLogins(m_steadyMs) >= 1);
    WAIT_VERIFY(m_run->login->LoginsUnderWay() == 0);
    // Its one login since the edit, with the new settings (the failing devices' attempts go on beside it).
    const QByteArray expected = what == QLatin1String("port") ? "login 127.0.0.7 8100 "
                                : named                       ? "login 127.0.0.71 8000 "
                                                              : "login 127.0.0.8 8000 ";
    const QByteArray old = named ? "login 127.0.0.70 " : "login 127.0.0.7 8000 ";
    const QList<QByteArray> journal = m_run->kit->Adapter(0).TakeJournal();
    QCOMPARE(CountLines(journal, expected), 1);
    QCOMPARE(CountLines(journal, old), 0);
    QCOMPARE(dm->GetLoginState(7), 2);
}

// A device lost soon after its login pauses before it is logged in again; its address taking the connection again
// meanwhile (a flapping device) does not cut that pause: it is tried once the pause is over.
void TestLoginWatch::returnKeepsTheReloginPause()
{
    Start({0}, {{7, 0, "127.0.0.7"}});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LogIn(7);
    QCOMPARE(dm->GetLoginState(7), 2);
    const int handle = DeviceRef(dm->GetDevice(7))->LoginHandle;
    QVERIFY(adapter.Disconnect(handle));
    m_run->hub->Pump();
    AnswerLoss(7, handle);
    WAIT_VERIFY(m_run->login->LogoutsUnderWay() == 0 && m_run->login->LoginQueue().size() == 1u);
    const CLoginDeviceMdl::LoginQueueEntry entry = m_run->login->LoginQueue().front();
    QVERIFY(entry.notBefore > m_steadyMs);
    m_run->login->OnAddressAnswer(7, CWatchSchedule::Silent, CWatchSchedule::Taken);
    QCOMPARE(m_run->login->StartDueLogins(m_steadyMs), 0);
    m_steadyMs = entry.notBefore;
    QCOMPARE(m_run->login->StartDueLogins(m_steadyMs), 1);
    WAIT_VERIFY(m_run->login->LoginsUnderWay() == 0);
    QCOMPARE(dm->GetLoginState(7), 2);
}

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
