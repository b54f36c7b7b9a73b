// Live panes of every make through the hub's live view into an offscreen pane grid while a device is lost: the
// device goes away, stops answering (its connection left open) or comes back with another password. The program is
// told of the loss (login state 3, the lost handle to the user interface); answered as the device controller does (a
// log-out to log in again, the device gone) the pane goes empty, the login queue logs the device in again once it
// is back (a refusal says why) and the pane reopened shows the channel moving again. The times from the loss to the
// program being told and to the empty pane are printed per make. An alarm input on at the first login, or on before
// and through an outage, is on in the login module once the device is back, for every make that reports alarms.
#include "devsimfixture.h"
#include "devsimpicture.h"
#include "hubdevice.h"
#include "hubtestkit.h"
#include "livegridrig.h"
#include "livemakes.h"
#include "logindevicemdl.h"
#include "realplaymdl.h"

#include "datamanager.h"
#include "decodechannel.h"
#include "decodemanager.h"
#include "handletable.h"
#include "kovorecords.h"
#include "mediasdk.h"
#include "newplayer.h"
#include "../statewait.h"

#include <panegrid.h>

#include <QElapsedTimer>
#include <QtTest>
#include <memory>

class TestOtherMakesOutage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void alarmOnAtFirstLogin_data();
    void alarmOnAtFirstLogin();
    void lossEmptiesPaneUntilBack_data();
    void lossEmptiesPaneUntilBack();
    void alarmOnThroughOutage_data();
    void alarmOnThroughOutage();

private:
    QImage Grab(int pane) { return static_cast<QWidget *>(m_rig.grid->GetHWND(pane))->grab().toImage(); }
    // Waits until the pane shows another picture than the one given.
    bool Moves(int pane, const QImage &from, int ms);
    // Waits for a record the hub sent the user interface.
    bool WaitRecord(int code, const std::function<bool(const MdlMessage &)> &match, int ms);
    // Whether the login module holds the device's alarm input 0 on.
    bool InputOn(int deviceId);
    // Takes the device away until the program is told, answers as the device controller does (a log-out to log
    // in again) and brings it back.
    void AwayAndBack(int make);

    LiveGridRig m_rig;
};

namespace {

const QList<LiveRigDevice> kMakes = LiveMakes(30);
const int kMakeCount = kMakes.size();
// The makes whose devices report alarms (Spruce's do not).
const int kAlarmMakes[] = {0, 1, 3, 4};

// Three keep-alive intervals of silence make a loss; the rest is room for a loaded machine.
constexpr int kToldWithinMs = 20000;

} // namespace

void TestOtherMakesOutage::initTestCase()
{
    if (!qEnvironmentVariableIsSet("OUTAGE_DEBUG"))
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_rig.Start(LiveMakesConfig(kMakes, "alarm-inputs = 1\n"), kMakes);
    if (QTest::currentTestFailed())
        return;
    m_rig.grid->SetShowWndNo(9);
    // On before the program's first login of each make (the SDKs' first alarm subscription).
    for (int make : kAlarmMakes)
        QVERIFY(m_rig.sim->Alarm(kMakes[make].name, QStringLiteral("input"), 0, true));
    m_rig.LogIn(kMakes);
}

void TestOtherMakesOutage::cleanupTestCase()
{
    m_rig.CloseSessions(kMakes);
    m_rig.Stop();
}

void TestOtherMakesOutage::cleanup()
{
    // After a row that failed half-way: every device back, with its password, logged in.
    for (const LiveRigDevice &make : kMakes) {
        m_rig.sim->SetPassword(make.name, QStringLiteral("good"));
        m_rig.sim->Back(make.name);
    }
    for (const LiveRigDevice &make : kMakes)
        WAIT_VERIFY2(CDataManager::GetInstance()->GetLoginState(make.id) == 2, make.name);
    m_rig.ui.Take();
}

bool TestOtherMakesOutage::Moves(int pane, const QImage &from, int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        if (Grab(pane) != from)
            return true;
        QTest::qWait(20);
    } while (t.elapsed() < ms);
    return false;
}

bool TestOtherMakesOutage::WaitRecord(int code, const std::function<bool(const MdlMessage &)> &match, int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        for (const MdlMessage &m : WithCode(m_rig.ui.Peek(), code))
            if (match(m))
                return true;
        QTest::qWait(10);
    } while (t.elapsed() < ms);
    return false;
}

void TestOtherMakesOutage::lossEmptiesPaneUntilBack_data()
{
    QTest::addColumn<int>("make");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("newPassword");
    for (int i = 0; i < kMakeCount; ++i) {
        QTest::addRow("%s away", kMakes[i].name) << i << "away" << false;
        QTest::addRow("%s stops answering", kMakes[i].name) << i << "silent" << false;
    }
    QTest::newRow("larch back with another password") << 1 << "away" << true;
    QTest::newRow("spruce back with another password") << 2 << "away" << true;
}

void TestOtherMakesOutage::lossEmptiesPaneUntilBack()
{
    QFETCH(int, make);
    QFETCH(QString, how);
    QFETCH(bool, newPassword);
    const LiveRigDevice &m = kMakes[make];
    const int pane = make;
    const int channel = 1;
    CDataManager *dm = CDataManager::GetInstance();
    m_rig.Open(m.id, channel, pane);
    // The channel's own picture: as many stripes as its number plus one.
    WAIT_VERIFY(devsim::StripesIn(Grab(pane)) == channel + 1);
    QVERIFY(Moves(pane, Grab(pane), 10000));
    const int handle = LoginHandle(m.id);
    QVERIFY(handle > 0);
    m_rig.ui.Take();

    QElapsedTimer lost;
    lost.start();
    QVERIFY(m_rig.sim->CommandOk(how + ' ' + m.name));
    QVERIFY2(WaitRecord(1, [&](const MdlMessage &r) { return r.param[MDL_PARAM_DEVICE] == m.id && r.param[7] == handle; },
                        kToldWithinMs),
             "the program was not told of the loss");
    const qint64 toldMs = lost.elapsed();
    QCOMPARE(dm->GetLoginState(m.id), 3);

    // The device controller's answer: log out to log in again, and the device's streams end.
    MdlMessage logout = Notify(206, m.id);
    logout.param[7] = handle;
    logout.param[1] = 13;
    m_rig.hub->PostRequest(&logout);
    MdlMessage gone = Notify(101, m.id);
    m_rig.hub->PostRequest(&gone);
    WAIT_VERIFY(devsim::StripesIn(Grab(pane)) <= 0);
    qInfo("%s %s: told %lld ms, pane empty %lld ms after the loss", m.name, qPrintable(how),
          static_cast<long long>(toldMs), static_cast<long long>(lost.elapsed()));
    WAIT_COMPARE(LoginHandle(m.id), 0);

    if (newPassword) {
        QVERIFY(m_rig.sim->SetPassword(m.name, QStringLiteral("changed")));
        QVERIFY(m_rig.sim->Back(m.name));
        // The queue's tries are refused, and say why.
        QVERIFY(WaitRecord(CLoginDeviceMdl::QueueLoginCode, [&](const MdlMessage &r) {
            return r.param[MDL_PARAM_DEVICE] == m.id && r.param[0] == -2 &&
                   r.param[CLoginDeviceMdl::LoginErrorWord] == KOVO_LOGIN_ERROR_PASSWORD;
        }, 30000));
        QCOMPARE(dm->GetLoginState(m.id), 3);
        QVERIFY(m_rig.sim->SetPassword(m.name, QStringLiteral("good")));
    } else {
        QVERIFY(m_rig.sim->Back(m.name));
    }
    WAIT_COMPARE(dm->GetLoginState(m.id), 2);
    // The live page's reconnect timer opens it again.
    m_rig.Open(m.id, channel, pane);
    WAIT_VERIFY(devsim::StripesIn(Grab(pane)) == channel + 1);
    for (int i = 0; i < 3; ++i)
        QVERIFY(Moves(pane, Grab(pane), 10000));
    qInfo("%s %s: moving again %lld ms after the loss", m.name, qPrintable(how),
          static_cast<long long>(lost.elapsed()));
}

void TestOtherMakesOutage::AwayAndBack(int make)
{
    const LiveRigDevice &m = kMakes[make];
    const int handle = LoginHandle(m.id);
    QVERIFY(handle > 0);
    QVERIFY(m_rig.sim->Away(m.name));
    QVERIFY2(WaitRecord(1, [&](const MdlMessage &r) { return r.param[MDL_PARAM_DEVICE] == m.id && r.param[7] == handle; },
                        kToldWithinMs),
             "the program was not told of the loss");
    MdlMessage logout = Notify(206, m.id);
    logout.param[7] = handle;
    logout.param[1] = 13;
    m_rig.hub->PostRequest(&logout);
    WAIT_COMPARE(LoginHandle(m.id), 0);
    m_rig.ui.Take();
    QVERIFY(m_rig.sim->Back(m.name));
    WAIT_COMPARE(CDataManager::GetInstance()->GetLoginState(m.id), 2);
}

bool TestOtherMakesOutage::InputOn(int deviceId)
{
    DeviceAlarmState state;
    auto *login = static_cast<CLoginDeviceMdl *>(m_rig.hub->Module(MDL_MODULE_LOGIN));
    return login->GetAlarmState(deviceId, &state) && state.input.flags[0] != 0;
}

void TestOtherMakesOutage::alarmOnAtFirstLogin_data()
{
    QTest::addColumn<int>("make");
    for (int i : kAlarmMakes)
        QTest::addRow("%s", kMakes[i].name) << i;
}

// The input was on before the first login: the device told it as soon as the login subscribed.
void TestOtherMakesOutage::alarmOnAtFirstLogin()
{
    QFETCH(int, make);
    const LiveRigDevice &m = kMakes[make];
    WAIT_VERIFY2(InputOn(m.id), "the input on at the first login is not on");
    QVERIFY(m_rig.sim->Alarm(m.name, QStringLiteral("input"), 0, false));
    WAIT_VERIFY(!InputOn(m.id));
}

void TestOtherMakesOutage::alarmOnThroughOutage_data()
{
    alarmOnAtFirstLogin_data();
}

// An alarm input on before and through an outage is on again once the device is back: the device tells what is on
// as soon as the returning login subscribes, and that is what the program holds.
void TestOtherMakesOutage::alarmOnThroughOutage()
{
    QFETCH(int, make);
    const LiveRigDevice &m = kMakes[make];
    auto input = [&](int started) {
        return [&m, started](const MdlMessage &r) {
            return r.param[MDL_PARAM_DEVICE] == m.id && r.param[1] == ALARM_TYPE_INPUT && r.param[0] == 0 &&
                   r.param[2] == started;
        };
    };
    m_rig.ui.Take();
    QVERIFY(m_rig.sim->Alarm(m.name, QStringLiteral("input"), 0, true));
    QVERIFY2(WaitRecord(2, input(1), 30000), "the alarm did not start");

    AwayAndBack(make);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(WaitRecord(2, input(1), 30000), "the alarm still on did not start again after the return");
    QVERIFY(InputOn(m.id));
    // The device ends it: off, as it is.
    QVERIFY(m_rig.sim->Alarm(m.name, QStringLiteral("input"), 0, false));
    QVERIFY2(WaitRecord(2, input(0), 30000), "the alarm's end was not told");
    QVERIFY(!InputOn(m.id));
}

QTEST_MAIN(TestOtherMakesOutage)
#include "tst_othermakesoutage.moc"
