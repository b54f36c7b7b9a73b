// A device edited around its login: its notice comes after the change, so the login queue may already have begun,
// or made, a login with the new settings. Only a login made with other settings than the stored ones is made again
// (one log-out, one loss told); one made with the stored ones stays, whichever came first. The hub is stepped; the
// fake adapter holds a login for as long as a test likes.
#include "loginmdlfixture.h"

#include "datamanager.h"
#include "hubdevice.h"

#include "../statewait.h"

#include <QtTest>

namespace {

constexpr int kHeldPort = 9;

} // namespace

class TestLoginEdits : public QObject, public LoginMdlFixture
{
    Q_OBJECT
private slots:
    void cleanup() { Stop(); }
    void loginMadeAgainOnlyWithOtherSettings_data();
    void loginMadeAgainOnlyWithOtherSettings();
};

void TestLoginEdits::loginMadeAgainOnlyWithOtherSettings_data()
{
    QTest::addColumn<bool>("editedFirst"); // edited before its attempt began (the attempt reads the new settings)
    QTest::addColumn<bool>("toldUnderWay"); // the edit's notice comes while the attempt is held, else once logged in
    QTest::addColumn<bool>("madeAgain");
    QTest::newRow("edited, its attempt begun, then told") << true << true << false;
    QTest::newRow("its attempt begun, then edited and told") << false << true << true;
    QTest::newRow("edited, logged in, then told") << true << false << false;
    QTest::newRow("logged in, then edited and told") << false << false << true;
}

// Each order of the edit, the attempt and the edit's notice: a login made with the old user name is logged out and
// made again with the new one; a login made with the new one is kept, told no loss, made once.
void TestLoginEdits::loginMadeAgainOnlyWithOtherSettings()
{
    QFETCH(bool, editedFirst);
    QFETCH(bool, toldUnderWay);
    QFETCH(bool, madeAgain);
    TestDevice device{7, 0, "127.0.0.5"};
    device.port = kHeldPort;
    Start({0}, {device});
    CDataManager *dm = CDataManager::GetInstance();
    FakeAdapter adapter = m_run->kit->Adapter(0);
    LetGo letGo{adapter, {}};
    const auto edit = [dm] {
        DEVICE_INFO edited;
        edited.Assign(*DeviceRef(dm->GetDevice(7)).get());
        qstrncpy(edited.UserName, "other", sizeof edited.UserName);
        return dm->ModifyDevice(7, &edited) == 0;
    };
    // As the window tells an edit: after the device list has it.
    const auto tell = [this] {
        MdlMessage updated = Notify(205, 7);
        m_run->hub->PostRequest(&updated);
        m_run->hub->Pump();
    };
    if (editedFirst)
        QVERIFY(edit());
    if (toldUnderWay)
        adapter.Script("login-hold-port", kHeldPort);
    MdlMessage added = Notify(203, 7);
    m_run->hub->PostRequest(&added);
    m_run->hub->Pump();
    QCOMPARE(m_run->login->StartDueLogins(m_steadyMs), 1);
    QList<QByteArray> journal;
    if (toldUnderWay) {
        // The attempt has read its settings and waits in the adapter.
        WAIT_VERIFY([&] {
            journal += adapter.TakeJournal();
            return CountLines(journal, "login ") == 1;
        }());
        if (!editedFirst)
            QVERIFY(edit());
        tell();
        adapter.Script("login-released", 1);
    }
    WAIT_VERIFY(m_run->login->LoginsUnderWay() == 0);
    const int handle = DeviceRef(dm->GetDevice(7))->LoginHandle;
    QVERIFY(handle > 0);
    if (!toldUnderWay) {
        QCOMPARE(dm->GetLoginState(7), 2);
        if (!editedFirst)
            QVERIFY(edit());
        tell();
    }
    m_run->hub->Pump();
    // Made again: the window hears that the login is to be made again, and answers as for a loss.
    const QList<MdlMessage> notices = WithCode(m_run->ui.Take(), 1);
    const int toldLost = int(std::count_if(notices.begin(), notices.end(), [handle](const MdlMessage &m) {
        return m.param[MDL_PARAM_DEVICE] == 7 && m.param[7] == handle;
    }));
    QCOMPARE(toldLost, madeAgain ? 1 : 0);
    QCOMPARE(dm->GetLoginState(7), madeAgain ? 3 : 2);
    adapter.Script("login-hold-port", -1);
    if (madeAgain)
        AnswerLoss(7, handle);
    // A few passes of the queue: a kept login stays as it is.
    for (int pass = 0; pass < 3 || dm->GetLoginState(7) != 2; ++pass) {
        QVERIFY2(pass < 60, "not logged in again within a minute");
        m_steadyMs += 1000;
        m_run->login->LoginQueueStep();
        m_run->hub->Pump();
    }
    WAIT_VERIFY(m_run->login->LogoutsUnderWay() == 0);
    journal += adapter.TakeJournal();
    const QByteArray lines = journal.join('|');
    QCOMPARE(CountLines(journal, "login "), madeAgain ? 2 : 1);
    QCOMPARE(journal.contains("logout " + QByteArray::number(handle)), madeAgain);
    QCOMPARE(CountLines(journal, "logout "), madeAgain ? 1 : 0);
    QByteArray last;
    for (const QByteArray &line : journal)
        if (line.startsWith("login "))
            last = line;
    QVERIFY2(last.startsWith("login 127.0.0.5 9 other "), lines.constData());
    QCOMPARE(DeviceRef(dm->GetDevice(7))->LoginHandle != handle, madeAgain);
}

QTEST_GUILESS_MAIN(TestLoginEdits)
#include "tst_loginedits.moc"
