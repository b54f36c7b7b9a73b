// Live panes of every make through the hub's live view into an offscreen pane grid while a device is lost: the
// device goes away, stops answering (its connection left open) or comes back with another password. The program is
// told of the loss (login state 3, the lost handle to the user interface); answered as the device controller does (a
// log-out to log in again, the device gone) the pane goes empty, the login queue logs the device in again once it
// is back (a refusal says why) and the pane reopened shows the channel moving again. The times from the loss to the
// program being told and to the empty pane are printed per make.
#include "devsimfixture.h"
#include "devsimpicture.h"
#include "hubdevice.h"
#include "hubtestkit.h"
#include "livegridrig.h"
#include "logindevicemdl.h"
#include "realplaymdl.h"

#include "datamanager.h"
#include "decodechannel.h"
#include "decodemanager.h"
#include "handletable.h"
#include "kovorecords.h"
#include "mediasdk.h"
#include "newplayer.h"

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
    void lossEmptiesPaneUntilBack_data();
    void lossEmptiesPaneUntilBack();

private:
    QImage Grab(int pane) { return static_cast<QWidget *>(m_rig.grid->GetHWND(pane))->grab().toImage(); }
    // Waits until the pane shows another picture than the one given.
    bool Moves(int pane, const QImage &from, int ms);
    // Opens the channel in the pane as the live page (and its reconnect timer) does.
    void Open(int deviceId, int channel, int pane);
    // Waits for a record the hub sent the user interface.
    bool WaitRecord(int code, const std::function<bool(const MdlMessage &)> &match, int ms);

    LiveGridRig m_rig;
};

namespace {

struct Make
{
    int id;
    const char *name;
    int factory;
};
// Cedar's stand-in speaks to Maple-make devices.
const Make kMakes[] = {{30, "rowan", 0}, {31, "larch", 4}, {32, "spruce", 6}, {33, "maple", 3}, {34, "cedar", 11}};
constexpr int kMakeCount = int(sizeof kMakes / sizeof kMakes[0]);

const char *kConfig = "[device rowan]\nmake = rowan\npassword = good\nkind = DVR\nchannels = 2\nfps = 25\n"
                      "[device larch]\nmake = larch\npassword = good\nkind = DVR\ntype-code = 20\nchannels = 2\n"
                      "first-channel = 1\nfps = 25\n"
                      "[device spruce]\nmake = spruce\npassword = good\nkind = DVR\nchannels = 2\nfps = 25\n"
                      "gop = 25\n"
                      "[device maple]\nmake = maple\npassword = good\nkind = DVR\ntype-code = 20\nchannels = 2\n"
                      "fps = 25\n"
                      "[device cedar]\nmake = maple\npassword = good\nkind = DVR\ntype-code = 20\nchannels = 2\n"
                      "fps = 25\n";

// Three keep-alive intervals of silence make a loss; the rest is room for a loaded machine.
constexpr int kToldWithinMs = 20000;

QList<LiveRigDevice> Devices()
{
    QList<LiveRigDevice> devices;
    for (const Make &make : kMakes)
        devices << LiveRigDevice{make.id, make.name, make.factory};
    return devices;
}

int LoginHandle(int deviceId)
{
    DeviceRef device(CDataManager::GetInstance()->GetDevice(deviceId));
    return device ? device->LoginHandle : 0;
}

} // namespace

void TestOtherMakesOutage::initTestCase()
{
    if (!qEnvironmentVariableIsSet("OUTAGE_DEBUG"))
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_rig.Start(kConfig, Devices());
    if (QTest::currentTestFailed())
        return;
    m_rig.grid->SetShowWndNo(9);
    m_rig.LogIn(Devices());
}

void TestOtherMakesOutage::cleanupTestCase()
{
    for (const Make &make : kMakes) {
        MdlMessage closeAll = Request(154, make.id, 900 + quint32(make.id));
        m_rig.hub->PostRequest(&closeAll);
    }
    m_rig.hub.reset();
    m_rig.grid.reset();
    CDecodeManager::ReleaseInstance();
    SetMediaSdkManager(nullptr);
    m_rig.kit.reset();
    m_rig.sim.reset();
}

void TestOtherMakesOutage::cleanup()
{
    // After a row that failed half-way: every device back, with its password, logged in.
    for (const Make &make : kMakes) {
        m_rig.sim->SetPassword(make.name, QStringLiteral("good"));
        m_rig.sim->Back(make.name);
    }
    for (const Make &make : kMakes)
        QTRY_VERIFY2_WITH_TIMEOUT(CDataManager::GetInstance()->GetLoginState(make.id) == 2, make.name, 60000);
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

void TestOtherMakesOutage::Open(int deviceId, int channel, int pane)
{
    MdlMessage open = Notify(160, deviceId);
    open.param[0] = channel;
    open.param[1] = 1;
    open.param[2] = 1;
    open.param[4] = qint32(PointerToToken(m_rig.grid->GetHWND(pane)));
    open.param[8] = pane;
    m_rig.hub->PostRequest(&open);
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
    const Make &m = kMakes[make];
    const int pane = make;
    const int channel = 1;
    CDataManager *dm = CDataManager::GetInstance();
    Open(m.id, channel, pane);
    // The channel's own picture: as many stripes as its number plus one.
    QTRY_VERIFY_WITH_TIMEOUT(devsim::StripesIn(Grab(pane)) == channel + 1, 60000);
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
    QTRY_VERIFY_WITH_TIMEOUT(devsim::StripesIn(Grab(pane)) <= 0, 20000);
    qInfo("%s %s: told %lld ms, pane empty %lld ms after the loss", m.name, qPrintable(how),
          static_cast<long long>(toldMs), static_cast<long long>(lost.elapsed()));
    QTRY_COMPARE_WITH_TIMEOUT(LoginHandle(m.id), 0, 10000);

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
    QTRY_COMPARE_WITH_TIMEOUT(dm->GetLoginState(m.id), 2, 60000);
    // The live page's reconnect timer opens it again.
    Open(m.id, channel, pane);
    QTRY_VERIFY_WITH_TIMEOUT(devsim::StripesIn(Grab(pane)) == channel + 1, 60000);
    for (int i = 0; i < 3; ++i)
        QVERIFY(Moves(pane, Grab(pane), 10000));
    qInfo("%s %s: moving again %lld ms after the loss", m.name, qPrintable(how),
          static_cast<long long>(lost.elapsed()));
}

QTEST_MAIN(TestOtherMakesOutage)
#include "tst_othermakesoutage.moc"
