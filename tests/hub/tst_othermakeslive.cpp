#include "devsimfixture.h"
#include "devsimpicture.h"
#include "hubtestkit.h"
#include "livegridrig.h"
#include "livemakes.h"
#include "realplaymdl.h"

#include "datamanager.h"
#include "decodechannel.h"
#include "decodemanager.h"
#include "handletable.h"
#include "mediasdk.h"
#include "newplayer.h"
#include "../statewait.h"

#include <panegrid.h>

#include <QDateTime>
#include <QtTest>

#include <memory>

// Live video of the other makes through the hub's live view: a simulated device of each make is logged in through the
// run folder's adapter, a channel is opened into a pane of an offscreen grid with notification 160, and the pane is
// grabbed. Larch decodes with play library 0, Maple, Cedar and Spruce with play library 12.
class TestOtherMakesLive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void channelDrawnInPane_data();
    void channelDrawnInPane();

private:
    MdlMessage Post(MdlMessage m);
    bool WaitRecord(int code, const std::function<bool(const MdlMessage &)> &match, MdlMessage *out = nullptr,
                    int ms = 30000);
    QWidget *Pane(int i) { return static_cast<QWidget *>(m_rig.grid->GetHWND(i)); }
    int StripesIn(int pane);
    int DisplayedPanes();
    CRealPlayMdl *Live() { return static_cast<CRealPlayMdl *>(m_rig.hub->Module(MDL_MODULE_LIVE)); }

    LiveGridRig m_rig;
    QList<QImage> m_blank; // each pane before any stream
};

namespace {

// The makes whose live video is drawn, each in the pane of its place here.
const QList<LiveRigDevice> kMakes = LiveMakes(21, {"larch", "maple", "cedar", "spruce"});

} // namespace

void TestOtherMakesLive::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_rig.Start(LiveMakesConfig(kMakes), kMakes);
    if (QTest::currentTestFailed())
        return;
    for (int i = 0; i < 4; ++i)
        m_blank << Pane(i)->grab().toImage();
    m_rig.LogIn(kMakes);
}

void TestOtherMakesLive::cleanupTestCase()
{
    m_rig.Stop();
}

void TestOtherMakesLive::cleanup()
{
    m_rig.CloseSessions(kMakes);
    WAIT_COMPARE(Live()->SessionCount(), 0);
    WAIT_COMPARE(DisplayedPanes(), 0);
    m_rig.ui.Take();
}

MdlMessage TestOtherMakesLive::Post(MdlMessage m)
{
    m_rig.hub->PostRequest(&m);
    return m;
}

bool TestOtherMakesLive::WaitRecord(int code, const std::function<bool(const MdlMessage &)> &match,
                                    MdlMessage *out, int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        for (const MdlMessage &m : WithCode(m_rig.ui.Peek(), code))
            if (match(m)) {
                if (out)
                    *out = m;
                return true;
            }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    } while (t.elapsed() < ms);
    return false;
}

int TestOtherMakesLive::DisplayedPanes()
{
    int n = 0;
    for (int port = 0; port < CDecodeManager::LivePorts; ++port)
        if (CDecodeChannel *c = CDecodeManager::GetInstance()->GetChannel(port))
            n += c->DisplayCount();
    return n;
}

int TestOtherMakesLive::StripesIn(int pane)
{
    return qMax(0, devsim::StripesIn(Pane(pane)->grab().toImage()));
}

void TestOtherMakesLive::channelDrawnInPane_data()
{
    QTest::addColumn<int>("make");
    QTest::addColumn<int>("channel");
    for (int i = 0; i < 4; ++i)
        for (int channel : {0, 1})
            QTest::newRow(qPrintable(QStringLiteral("%1 channel %2").arg(kMakes[i].name).arg(channel)))
                << i << channel;
}

void TestOtherMakesLive::channelDrawnInPane()
{
    QFETCH(int, make);
    QFETCH(int, channel);
    const LiveRigDevice &m = kMakes[make];
    const int pane = make;
    m_rig.ui.Take();
    MdlMessage open = Notify(160, m.id);
    open.param[0] = channel;
    open.param[1] = 1;
    open.param[2] = 1;
    open.param[4] = qint32(PointerToToken(Pane(pane)));
    open.param[8] = pane;
    Post(open);
    MdlMessage answer;
    QVERIFY(WaitRecord(3, [&](const MdlMessage &r) { return r.param[3] == pane && r.param[6] == m.id; }, &answer,
                       60000));
    QCOMPARE(answer.param[1], 0);
    QVERIFY(Live()->SessionIsOpen(m.id, channel));
    QCOMPARE(DisplayedPanes(), 1);
    // The channel's own picture, not the empty background: as many stripes as its number plus one.
    WAIT_VERIFY(Pane(pane)->grab().toImage() != m_blank[pane] && StripesIn(pane) == channel + 1);
}

QTEST_MAIN(TestOtherMakesLive)
#include "tst_othermakeslive.moc"
