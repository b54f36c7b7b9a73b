#include "devicehandlerig.h"
#include "devicehandlewords.h"
#include "core/utility.h"

#include <QtTest>

// What a live pane waiting to be opened again is told, against simulated recorders through the real hub: why it
// waits, for how long, and that it waits for its device while the device is not logged in.
class TestDeviceHandleWaits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void waitingPaneSaysWhyAndWhen();
    void waitingPaneFollowsItsDevicesLogin();

private:
    CDeviceHandle *Handle() { return CDeviceHandle::GetInstance(); }
    // Gate's next stream is refused as busy, and its channel 1 is opened in the live pane; false when no answer came.
    bool OpenWhileBusy(int pane, MdlMessage *answer)
    {
        if (!m_rig.sim->CommandOk(QStringLiteral("busy gate stream 1")))
            return false;
        m_rig.Clear();
        Handle()->OpenVideo(DeviceHandleRig::Gate, 1, 1, pane, 1);
        return m_rig.WaitOpenAnswer(pane, 1, answer);
    }

    DeviceHandleRig m_rig;
};

namespace {
enum { kGate = DeviceHandleRig::Gate };
} // namespace

using namespace devicehandlewords;

void TestDeviceHandleWaits::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QString error = m_rig.Start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestDeviceHandleWaits::cleanupTestCase()
{
    m_rig.Stop();
}

void TestDeviceHandleWaits::init()
{
    CAppContext::GetInstance()->m_activeLivePane = 0;
    QVERIFY(m_rig.WaitSettled());
    m_rig.Clear();
}

void TestDeviceHandleWaits::cleanup()
{
    QVERIFY(m_rig.CloseAllPanes());
    QVERIFY(m_rig.LogIn(kGate));
}

// A device that refuses the stream as busy: the waiting pane says so in the language file's words, with the pause
// before it is tried again, which grows with each refusal; a device that does not answer says that instead.
void TestDeviceHandleWaits::waitingPaneSaysWhyAndWhen()
{
    const EnglishWords english;
    QVERIFY(english.ok);
    const auto words = &EnglishWords::Words;
    const char *busy = kBusyRetry;
    const char *silent = "Tip.The device does not answer. Tried again in";

    MdlMessage answer;
    QVERIFY(OpenWhileBusy(3, &answer));
    QCOMPARE(answer.param[1], int(OpenResultBusy));
    QVERIFY(DeviceHandleRig::WaitFor([this] { return !m_rig.Relays(QStringLiteral("SetWndMessage")).isEmpty(); }));
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(DeviceHandleRig::Live(3).reconnecting, 1);
    QList<QVariantList> messages = m_rig.Relays(QStringLiteral("SetWndMessage"));
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0][0].toInt(), 3);
    QCOMPARE(messages[0][2].toString(), words(busy, 2));

    // The next refusals, as the reconnect timer's opens are answered.
    m_rig.StopLoop();
    m_rig.Clear();
    QCOMPARE(Handle()->OnNotification(answer), 0);
    answer.param[1] = -5;
    QCOMPARE(Handle()->OnNotification(answer), 0);
    messages = m_rig.Relays(QStringLiteral("SetWndMessage"));
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[0][2].toString(), words(busy, 4));
    QCOMPARE(messages[1][2].toString(), words(silent, 8));
    QVERIFY(messages[1][2].toString().contains(QLatin1String("does not answer")));
    m_rig.StartLoop();
}

// The recorder goes away while a pane waits out the pause after a refused open. Nothing is opened of a device that
// is not logged in, so from its loss the pane says it waits for the device, its connection lost, not for the pause;
// logged in again, that goes, and the next refused open tells its pause again, from 2 s. A refusal or a lost stream
// answered once the device is no longer logged in says it waits for the device too.
void TestDeviceHandleWaits::waitingPaneFollowsItsDevicesLogin()
{
    const EnglishWords english;
    QVERIFY(english.ok);
    const QString waitsForLogin = WaitsForLogin();
    QVERIFY(!waitsForLogin.startsWith(QLatin1String("Tip.")));
    const QString lost = CInitLanguage::Translate(QStringLiteral("Tip.Waiting for the device:Connection lost"));
    QVERIFY(!lost.startsWith(QLatin1String("Tip.")));
    const auto told = [this] { return ToldTo(m_rig, 3); };
    struct BackAtTheEnd
    {
        CDevsimFixture *sim;
        ~BackAtTheEnd() { sim->Back(QStringLiteral("gate")); }
    } back{m_rig.sim.get()};

    MdlMessage answer;
    QVERIFY(OpenWhileBusy(3, &answer));
    QVERIFY(DeviceHandleRig::WaitFor([&] { return !told().isEmpty(); }));
    QCOMPARE(told(), QStringList{EnglishWords::Words(kBusyRetry, 2)});

    // Lost: the pane is told at the loss, whatever it was told before.
    m_rig.Clear();
    QVERIFY(m_rig.sim->Away(QStringLiteral("gate")));
    const bool toldAtTheLoss = DeviceHandleRig::WaitFor([&] {
        return !m_rig.Posted(206).isEmpty() && told().contains(lost);
    });
    QVERIFY(m_rig.WaitSettled());
    QVERIFY2(toldAtTheLoss, qPrintable(QStringLiteral("%1 log-outs; told: %2")
                                           .arg(m_rig.Posted(206).size()).arg(told().join(QLatin1String(" | ")))));
    QVERIFY(CDataManager::GetInstance()->GetLoginState(kGate) != 2);
    QCOMPARE(told().last(), lost);
    QCOMPARE(DeviceHandleRig::Live(3).reconnecting, 1);

    // Logged in again: the wait for the device is over; the reconnect timer's open is refused and tells its pause.
    m_rig.Clear();
    QVERIFY(m_rig.sim->Back(QStringLiteral("gate")));
    QVERIFY(m_rig.LogIn(kGate));
    QVERIFY2(DeviceHandleRig::WaitFor([&] { return told().contains(QString()); }),
             qPrintable(told().join(QLatin1String(" | "))));
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(told(), QStringList{QString()});
    QVERIFY(OpenWhileBusy(3, &answer));
    QCOMPARE(answer.param[1], int(OpenResultBusy));
    QVERIFY(DeviceHandleRig::WaitFor([&] { return !told().isEmpty(); }));
    QCOMPARE(told(), QStringList{EnglishWords::Words(kBusyRetry, 2)});

    // A refusal, then a lost stream, answered after the device's loss was taken in (its login state no longer 2).
    QVERIFY(m_rig.WaitSettled());
    m_rig.StopLoop();
    m_rig.Clear();
    CDataManager::GetInstance()->SetLoginState(kGate, 3);
    answer.param[1] = -5;
    QCOMPARE(Handle()->OnNotification(answer), 0);
    MdlMessage lostStream = MdlZeroed();
    lostStream.code = 6;
    lostStream.kind = MDL_KIND_NOTIFY;
    lostStream.param[MDL_PARAM_DEVICE] = kGate;
    lostStream.param[7] = 1;
    QCOMPARE(Handle()->OnNotification(lostStream), 0);
    CDataManager::GetInstance()->SetLoginState(kGate, 2);
    m_rig.StartLoop();
    QCOMPARE(told(), QStringList({waitsForLogin, waitsForLogin}));
    QCOMPARE(DeviceHandleRig::Live(3).reconnecting, 1);
}


QTEST_MAIN(TestDeviceHandleWaits)
#include "tst_devicehandle_waits.moc"
