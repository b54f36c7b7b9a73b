// Every make's device through the hub, lost while the login queue logs it in again: it drops its connection or stops
// answering as it answers the login, or after one or more further answers (the adapter's own requests and the login
// module's configuration reads). Answered as the device controller does (a log-out to log in again on each loss
// told), the device is logged in again and its pane shows the channel moving: it never stays "logged in" on a dead
// connection. And the hub's close, while the queue logs in a device that does not answer, is not held by that login.
#include "devsimfixture.h"
#include "devsimpicture.h"
#include "hubdevice.h"
#include "hubtestkit.h"
#include "livegridrig.h"
#include "livemakes.h"
#include "logindevicemdl.h"
#include "stayedupclock.h"

#include "datamanager.h"
#include "decodemanager.h"
#include "handletable.h"
#include "mediasdk.h"
#include "../statewait.h"

#include <panegrid.h>

#include <QElapsedTimer>
#include <QtTest>

class TestLoginLossMakes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void lostDuringLoginLoggedInAgain_data();
    void lostDuringLoginLoggedInAgain();
    void closeCutsOffLogin_data();
    void closeCutsOffLogin();
    void closeCutsOffRequestedLogin();

private:
    QImage Grab(int pane) { return static_cast<QWidget *>(m_rig.grid->GetHWND(pane))->grab().toImage(); }
    // The device controller's answer to each loss told: a log-out to log in again.
    void AnswerLosses(int deviceId);
    void Relogin(int deviceId, int handle);
    // Closes the hub (in time, or the test fails), then starts another that logs every device in.
    void CloseAndRestart(const char *device);

    LiveGridRig m_rig;
};

namespace {

const QList<LiveRigDevice> kMakes = LiveMakes(40);
const int kMakeCount = kMakes.size();

// Three keep-alive intervals of silence make a loss; the device stays silent a little longer.
constexpr int kSilentMs = 9000;
// From the device's return to its channel moving again: losses told, the queue's turns, a login and the opens.
constexpr int kBackWithinMs = 90000;
// A close is not held by a device: the hub goes within this, and the test gives up (qFatal) at three times it.
constexpr int kCloseWithinMs = 3000;

} // namespace

void TestLoginLossMakes::initTestCase()
{
    if (!qEnvironmentVariableIsSet("OUTAGE_DEBUG"))
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_rig.Start(LiveMakesConfig(kMakes), kMakes);
    if (QTest::currentTestFailed())
        return;
    // The rows are about a loss at each moment of a login, not about a device that keeps dropping: every log-out
    // the test answers a loss with comes after a login that stayed up.
    StayedUpClock::Install();
    m_rig.grid->SetShowWndNo(9);
    m_rig.LogIn(kMakes);
}

void TestLoginLossMakes::cleanupTestCase()
{
    m_rig.CloseSessions(kMakes);
    m_rig.Stop();
}

// Before each row, whatever the row before left: every device back and unarmed, a hub, and every device logged in
// through it.
void TestLoginLossMakes::init()
{
    QVERIFY2(m_rig.kit && m_rig.grid, "the rig did not start");
    for (const LiveRigDevice &make : kMakes) {
        QVERIFY(m_rig.sim->AfterLogin(make.name, QStringLiteral("none"), 0));
        QVERIFY(m_rig.sim->Back(make.name));
    }
    for (const LiveRigDevice &make : kMakes) {
        QElapsedTimer t;
        t.start();
        while (m_rig.hub && CDataManager::GetInstance()->GetLoginState(make.id) != 2 && t.elapsed() < 60000) {
            AnswerLosses(make.id);
            QTest::qWait(50);
        }
        // A device the hub does not log in again: a new hub logs every device in from nothing.
        if (m_rig.hub && CDataManager::GetInstance()->GetLoginState(make.id) != 2)
            m_rig.CloseHub(3 * kCloseWithinMs);
    }
    if (!m_rig.hub)
        m_rig.RestartHub(kMakes);
    m_rig.ui.Take();
}

// A row that failed half-way leaves its hub to go: the next row starts from a new one.
void TestLoginLossMakes::cleanup()
{
    if (QTest::currentTestFailed() && m_rig.hub)
        m_rig.CloseHub(3 * kCloseWithinMs);
    for (const LiveRigDevice &make : kMakes) {
        m_rig.sim->AfterLogin(make.name, QStringLiteral("none"), 0);
        m_rig.sim->Back(make.name);
    }
}

void TestLoginLossMakes::Relogin(int deviceId, int handle)
{
    QVERIFY2(m_rig.hub, "no hub to ask");
    StayedUpClock::StayedUp();
    MdlMessage logout = Notify(206, deviceId);
    logout.param[7] = handle;
    logout.param[1] = 13;
    m_rig.hub->PostRequest(&logout);
    MdlMessage gone = Notify(101, deviceId);
    m_rig.hub->PostRequest(&gone);
}

void TestLoginLossMakes::AnswerLosses(int deviceId)
{
    for (const MdlMessage &r : WithCode(m_rig.ui.Take(), 1))
        if (r.param[MDL_PARAM_DEVICE] == deviceId && r.param[7] != 0 &&
            CDataManager::GetInstance()->GetLoginState(deviceId) == 3)
            Relogin(deviceId, r.param[7]);
}

void TestLoginLossMakes::lostDuringLoginLoggedInAgain_data()
{
    QTest::addColumn<int>("make");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("answers");
    for (int i = 0; i < kMakeCount; ++i) {
        for (int answers = 0; answers <= 3; ++answers)
            QTest::addRow("%s dropped after %d answers past the login", kMakes[i].name, answers)
                << i << "drop" << answers;
        // Larch asks for its alarms only, Spruce for nothing: their next answers come once the pane opens.
        const int lastSilent = i == 1 || i == 2 ? 1 : 2;
        for (int answers = 0; answers <= lastSilent; ++answers)
            QTest::addRow("%s silent after %d answers past the login", kMakes[i].name, answers)
                << i << "silent" << answers;
    }
}

void TestLoginLossMakes::lostDuringLoginLoggedInAgain()
{
    QFETCH(int, make);
    QFETCH(QString, how);
    QFETCH(int, answers);
    const LiveRigDevice &m = kMakes[make];
    const int pane = make;
    const int channel = 1;
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(m.id), 2);
    QVERIFY(m_rig.sim->ClearJournal(m.name));
    QVERIFY(m_rig.sim->AfterLogin(m.name, how, answers));
    m_rig.ui.Take();
    // The queue logs the device in again, and it goes at that moment of the login (or of the pane's opening, for
    // a make that asks fewer questions while it logs in).
    Relogin(m.id, LoginHandle(m.id));
    QVERIFY(m_rig.sim->WaitForJournal(m.name, "login admin ok", 30000));

    // The live page's reconnect timer opens the pane again while it shows nothing. What a silent device has not
    // answered by the end of its silence it never answers; the answers it gave keep their moment.
    bool backed = how != "silent";
    QElapsedTimer silent;
    QElapsedTimer back;
    back.start();
    qint64 opened = -10000;
    bool moving = false;
    while (!(moving && backed) && back.elapsed() < kBackWithinMs) {
        AnswerLosses(m.id);
        if (!backed && !silent.isValid() && m_rig.sim->Journal(m.name).contains("silent"))
            silent.start();
        if (!backed && silent.isValid() && silent.elapsed() >= kSilentMs) {
            QVERIFY(m_rig.sim->Back(m.name));
            backed = true;
            back.start();
        }
        if (CDataManager::GetInstance()->GetLoginState(m.id) == 2 && back.elapsed() - opened >= 3000) {
            m_rig.Open(m.id, channel, pane);
            opened = back.elapsed();
        }
        const QImage before = Grab(pane);
        QTest::qWait(100);
        moving = devsim::StripesIn(before) == channel + 1 && Grab(pane) != before;
    }
    QVERIFY2(backed, "the device never went silent");
    QVERIFY2(moving, qPrintable(QString("state %1, handle %2: the channel never moved again")
                                    .arg(CDataManager::GetInstance()->GetLoginState(m.id))
                                    .arg(LoginHandle(m.id))));
    qInfo("%s %s after %d answers: moving %lld ms after its return", m.name, qPrintable(how), answers,
          static_cast<long long>(back.elapsed()));
}

void TestLoginLossMakes::closeCutsOffLogin_data()
{
    // kMakes holds the five makes in their usual order.
    AddFiveMakeRows("make");
}

// The queue logs in a device that has stopped answering; the hub's close ends in time all the same. A new hub then
// logs every device in again.
void TestLoginLossMakes::closeCutsOffLogin()
{
    QFETCH(int, make);
    const LiveRigDevice &m = kMakes[make];
    CDataManager *dm = CDataManager::GetInstance();
    QVERIFY(m_rig.sim->Silent(m.name));
    Relogin(m.id, LoginHandle(m.id));
    WAIT_COMPARE(LoginHandle(m.id), 0);
    // Queued to log in again; the queue's next turn starts the login, which waits for the device.
    auto *login = static_cast<CLoginDeviceMdl *>(m_rig.hub->Module(MDL_MODULE_LOGIN));
    auto queued = [&] {
        for (const CLoginDeviceMdl::LoginQueueEntry &entry : login->LoginQueue())
            if (entry.deviceId == m.id)
                return true;
        return false;
    };
    WAIT_VERIFY(queued());
    // The attempt holds the queue while it waits: it is not looked at again, the next turn is within a second.
    QTest::qWait(1500);
    QCOMPARE(dm->GetLoginState(m.id), 3);
    CloseAndRestart(m.name);
}

// The user asks for a login (202) of a device that has stopped answering: a login thread makes it while the module
// answers on, and the hub's close ends in time all the same.
void TestLoginLossMakes::closeCutsOffRequestedLogin()
{
    const LiveRigDevice &m = kMakes[1];
    QVERIFY(m_rig.sim->Silent(m.name));
    Relogin(m.id, LoginHandle(m.id));
    WAIT_COMPARE(LoginHandle(m.id), 0);
    MdlMessage login = Request(202, m.id, 777);
    m_rig.hub->PostRequest(&login);
    QTest::qWait(1500);
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(m.id), 3);
    CloseAndRestart(m.name);
}

void TestLoginLossMakes::CloseAndRestart(const char *device)
{
    const qint64 closed = m_rig.CloseHub(3 * kCloseWithinMs);
    qInfo("%s: the hub closed in %lld ms", device, static_cast<long long>(closed));
    QVERIFY2(closed < kCloseWithinMs, qPrintable(QString("%1 ms").arg(closed)));
    QVERIFY(m_rig.sim->Back(device));
    m_rig.RestartHub(kMakes);
}

QTEST_MAIN(TestLoginLossMakes)
#include "tst_loginlossmakes.moc"
