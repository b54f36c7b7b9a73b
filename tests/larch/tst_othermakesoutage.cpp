// Live panes of the makes whose SDKs reconnect by themselves (Larch, Spruce), through the hub's live view into an
// offscreen pane grid: the device goes away and comes back, and the pane's picture moves again with nothing done by
// the program, which is not told of the loss.
#include "devsimfixture.h"
#include "devsimpicture.h"
#include "hubtestkit.h"
#include "livegridrig.h"
#include "realplaymdl.h"

#include "datamanager.h"
#include "decodechannel.h"
#include "decodemanager.h"
#include "handletable.h"
#include "mediasdk.h"
#include "newplayer.h"

#include <panegrid.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QtTest>
#include <dlfcn.h>
#include <memory>

class TestOtherMakesOutage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void paneMovesAgainAfterOutage_data();
    void paneMovesAgainAfterOutage();

private:
    QImage Grab(int pane) { return static_cast<QWidget *>(m_rig.grid->GetHWND(pane))->grab().toImage(); }
    // Waits until the pane shows another picture than the one given.
    bool Moves(int pane, const QImage &from, int ms);

    LiveGridRig m_rig;
};

namespace {

struct Make
{
    int id;
    const char *name;
    int factory;
    const char *sdk;
    const char *reconnectCall;
};
const Make kMakes[] = {{31, "larch", 4, HCNETSDK_PATH, "NET_DVR_SetReconnect"},
                       {32, "spruce", 6, TEKSDK_PATH, "TEK_SetReconnect"}};

// Shorter than the adapters' own half minute.
constexpr int kIntervalMs = 1500;

const char *kConfig = "[device larch]\nmake = larch\npassword = good\nkind = DVR\ntype-code = 20\nchannels = 2\n"
                      "first-channel = 1\nfps = 25\n"
                      "[device spruce]\nmake = spruce\npassword = good\nkind = DVR\nchannels = 2\nfps = 25\n"
                      "gop = 25\n";

QList<LiveRigDevice> Devices()
{
    QList<LiveRigDevice> devices;
    for (const Make &make : kMakes)
        devices << LiveRigDevice{make.id, make.name, make.factory};
    return devices;
}

} // namespace

void TestOtherMakesOutage::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_rig.Start(kConfig, Devices());
    if (QTest::currentTestFailed())
        return;
    m_rig.LogIn(Devices());
    // The adapters set their SDKs up when they were loaded; the same SDK copies take the shorter interval.
    for (const Make &make : kMakes) {
        void *sdk = dlopen(make.sdk, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(sdk, dlerror());
        auto reconnect = reinterpret_cast<int (*)(uint32_t, int)>(dlsym(sdk, make.reconnectCall));
        QVERIFY(reconnect && reconnect(kIntervalMs, 1));
    }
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

void TestOtherMakesOutage::paneMovesAgainAfterOutage_data()
{
    QTest::addColumn<int>("make");
    QTest::addColumn<int>("outageMs");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("pane");
    QTest::newRow("larch away 3 s") << 0 << 3000 << 0 << 0;
    QTest::newRow("spruce away 3 s") << 1 << 3000 << 0 << 1;
    QTest::newRow("larch away 40 s") << 0 << 40000 << 1 << 2;
    QTest::newRow("spruce away 40 s") << 1 << 40000 << 1 << 3;
}

void TestOtherMakesOutage::paneMovesAgainAfterOutage()
{
    QFETCH(int, make);
    QFETCH(int, outageMs);
    QFETCH(int, channel);
    QFETCH(int, pane);
    const Make &m = kMakes[make];
    MdlMessage open = Notify(160, m.id);
    open.param[0] = channel;
    open.param[1] = 1;
    open.param[2] = 1;
    open.param[4] = qint32(PointerToToken(m_rig.grid->GetHWND(pane)));
    open.param[8] = pane;
    m_rig.hub->PostRequest(&open);
    // The channel's own picture: as many stripes as its number plus one.
    QTRY_VERIFY_WITH_TIMEOUT(devsim::StripesIn(Grab(pane)) == channel + 1, 60000);
    QVERIFY(Moves(pane, Grab(pane), 10000));

    QVERIFY(m_rig.sim->Away(m.name));
    QTest::qWait(outageMs);
    QVERIFY(m_rig.sim->Back(m.name));
    const QImage atReturn = Grab(pane);
    QVERIFY2(Moves(pane, atReturn, kIntervalMs + 40000), m.name);
    // Moving, not one late picture: it changes again and again.
    for (int i = 0; i < 5; ++i)
        QVERIFY(Moves(pane, Grab(pane), 10000));
    QCOMPARE(devsim::StripesIn(Grab(pane)), channel + 1);
    // The program was never told: the pane still runs on its first session.
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(m.id), 2);
}

QTEST_MAIN(TestOtherMakesOutage)
#include "tst_othermakesoutage.moc"
