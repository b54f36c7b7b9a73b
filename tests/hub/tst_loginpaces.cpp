// The login queue's paces through the login module and the scriptable adapter, on the queue's clock: a device
// refusing its user name or password is tried rarely (a camera locks the account after a few wrong ones), whoever
// asks, and at once with its new settings once they are edited, however the edit reached the device list; devices
// the address watch cannot see (a relay's, a tunnel's, a name never resolved) are tried on places of their own.
#include "loginmdlfixture.h"

#include "datamanager.h"
#include "hostlookup.h"
#include "hubdevice.h"

#include "../statewait.h"

#include <kovointerface.h>
#include <QtTest>

class TestLoginPaces : public QObject, public LoginMdlFixture
{
    Q_OBJECT
private slots:
    void cleanup() { Stop(); }
    void refusedPasswordTriedRarely_data();
    void refusedPasswordTriedRarely();
    void unseenByTheWatchHaveTheirShare();

private:
    // One pass of the queue's starts on its clock, and the attempts' return: how many began.
    int Pass()
    {
        const int started = m_run->login->StartDueLogins(m_steadyMs);
        if (!QTest::qWaitFor([this] { return m_run->login->LoginsUnderWay() == 0; }, StateWait::kMs))
            return -1;
        m_run->hub->Pump();
        return started;
    }
};

void TestLoginPaces::refusedPasswordTriedRarely_data()
{
    QTest::addColumn<bool>("told");
    QTest::newRow("the edit told (205)") << true;
    QTest::newRow("the list changed without a word") << false;
}

// Refused twice (at once, then after 2 s), the device is not tried for minutes: not by the queue's passes, nor for a
// request (202, answered at once with the reason), nor when the watch sees its address take the connection. Its
// password edited, it is tried at once with the new one and logged in.
void TestLoginPaces::refusedPasswordTriedRarely()
{
    QFETCH(bool, told);
    TestDevice device{7, 0, "127.0.0.5"};
    device.password = "wrong";
    Start({0}, {device});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    adapter.Script("login-error", KOVO_LOGIN_ERROR_PASSWORD);
    QList<QByteArray> journal;
    const auto logins = [&] {
        journal += adapter.TakeJournal();
        return CountLines(journal, "login ");
    };
    MdlMessage added = Notify(203, 7);
    m_run->hub->PostRequest(&added);
    m_run->hub->Pump();
    QCOMPARE(Pass(), 1);
    m_steadyMs += CLoginDeviceMdl::FailedPauseMs;
    QCOMPARE(Pass(), 1);
    QCOMPARE(logins(), 2);

    // Four minutes of passes, a request, the watch's word: no try.
    for (int pass = 0; pass < 12; ++pass) {
        m_steadyMs += 20000;
        QCOMPARE(Pass(), 0);
    }
    const QList<MdlMessage> answers = WithCode(AskLogin(Request(202, 7, 56)), 202);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers[0].result, -2);
    QCOMPARE(answers[0].param[CLoginDeviceMdl::LoginErrorWord], int(KOVO_LOGIN_ERROR_PASSWORD));
    m_run->login->OnAddressAnswer(7, CWatchSchedule::Refused, CWatchSchedule::Taken);
    QCOMPARE(Pass(), 0);
    QCOMPARE(logins(), 2);

    // Its password edited: tried at once, on the same clock.
    DEVICE_INFO edited;
    edited.Assign(*DeviceRef(dm->GetDevice(7)).get());
    qstrncpy(edited.PassWord, "good", sizeof edited.PassWord);
    QCOMPARE(dm->ModifyDevice(7, &edited), 0);
    if (told) {
        MdlMessage updated = Notify(205, 7);
        m_run->hub->PostRequest(&updated);
        m_run->hub->Pump();
    }
    QCOMPARE(Pass(), 1);
    QCOMPARE(logins(), 3);
    QCOMPARE(dm->GetLoginState(7), 2);
}

// The queue knows which of its devices the watch cannot see: a relay's and a tunnel's login (reaching no address of
// the device's own), a host name never resolved; a name is seen once its login has resolved it, a plain address
// always.
void TestLoginPaces::unseenByTheWatchHaveTheirShare()
{
    TestDevice plain{7, 0, "127.0.0.7"};
    TestDevice named{8, 0, "camera.example"};
    named.addressKind = 1;
    TestDevice relay{9, 0, "relay-id-9"};
    relay.addressKind = 4;
    TestDevice tunnel{10, 0, "127.0.0.10"};
    tunnel.addressKind = 3;
    for (TestDevice *d : {&plain, &named, &relay, &tunnel})
        d->password = "bad";
    QString resolves; // what the name resolves to: nothing yet
    platform::SetHostLookup([&resolves](const QString &) { return resolves; });
    Start({0}, {plain, named, relay, tunnel});
    for (int id : {7, 8, 9, 10}) {
        MdlMessage added = Notify(203, id);
        m_run->hub->PostRequest(&added);
    }
    m_run->hub->Pump();
    // Each tried once; the queue looks again.
    m_run->login->LoginQueueStep();
    m_run->login->LoginQueueStep();
    QVERIFY(m_run->login->QueueSees(7));
    QVERIFY(!m_run->login->QueueSees(8));
    QVERIFY(!m_run->login->QueueSees(9));
    QVERIFY(!m_run->login->QueueSees(10));
    // The name resolves at its next attempt: seen from then on.
    resolves = QStringLiteral("127.0.0.8");
    m_steadyMs += CLoginDeviceMdl::FailedPauseMs;
    m_run->login->LoginQueueStep();
    m_run->login->LoginQueueStep();
    QVERIFY(m_run->login->QueueSees(8));
    QVERIFY(!m_run->login->QueueSees(9));
}

QTEST_GUILESS_MAIN(TestLoginPaces)
#include "tst_loginpaces.moc"
