// The hub's close with live panes on devices that stopped answering a few seconds before and are not yet seen as lost
// (that takes three keep-alive intervals, 6 s): each make alone and every make at once, closed 1 to 4 s after the
// silence. Every stop and log-out of the close would wait for the device; the close ends in time all the same, and a
// new hub then logs every device in again.
#include "devsimfixture.h"
#include "hubdevice.h"
#include "hubtestkit.h"
#include "livegridrig.h"
#include "livemakes.h"

#include "datamanager.h"
#include "realplaymdl.h"
#include "../statewait.h"

#include <QtTest>

class TestCloseSilentDevices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void closeAfterSilence_data();
    void closeAfterSilence();

private:
    LiveGridRig m_rig;
};

namespace {

const QList<LiveRigDevice> kMakes = LiveMakes(60);
const int kMakeCount = kMakes.size();

// A close is not held by a device: the hub goes within this, and the run gives up (qFatal) at three times it.
constexpr int kCloseWithinMs = 3000;

} // namespace

void TestCloseSilentDevices::initTestCase()
{
    if (!qEnvironmentVariableIsSet("OUTAGE_DEBUG"))
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_rig.Start(LiveMakesConfig(kMakes), kMakes);
    if (QTest::currentTestFailed())
        return;
    m_rig.grid->SetShowWndNo(9);
    m_rig.LogIn(kMakes);
}

void TestCloseSilentDevices::cleanupTestCase()
{
    m_rig.CloseSessions(kMakes);
    m_rig.Stop();
}

void TestCloseSilentDevices::cleanup()
{
    // Every device answers again, and a hub (a new one after a close) has logged them all in.
    for (const LiveRigDevice &make : kMakes)
        m_rig.sim->Back(make.name);
    if (!m_rig.hub)
        m_rig.RestartHub(kMakes);
    m_rig.ui.Take();
}

void TestCloseSilentDevices::closeAfterSilence_data()
{
    QTest::addColumn<QList<int>>("makes"); // places in kMakes
    QTest::addColumn<int>("silentMs");     // from the silence to the close
    QList<int> every;
    for (int i = 0; i < kMakeCount; ++i)
        every << i;
    for (int seconds = 1; seconds <= 4; ++seconds) {
        for (int i = 0; i < kMakeCount; ++i)
            QTest::addRow("%s, %d s", kMakes[i].name, seconds) << QList<int>{i} << seconds * 1000;
        QTest::addRow("every make, %d s", seconds) << every << seconds * 1000;
    }
}

void TestCloseSilentDevices::closeAfterSilence()
{
    QFETCH(QList<int>, makes);
    QFETCH(int, silentMs);
    CDataManager *dm = CDataManager::GetInstance();
    auto *live = static_cast<CRealPlayMdl *>(m_rig.hub->Module(MDL_MODULE_LIVE));
    // A live pane on channel 1 of each device, its stream started.
    for (int i : makes) {
        QVERIFY(m_rig.sim->ClearJournal(kMakes[i].name));
        m_rig.Open(kMakes[i].id, 1, i);
    }
    for (int i : makes) {
        QVERIFY2(m_rig.sim->WaitForJournal(kMakes[i].name, "stream-start 1", 30000), kMakes[i].name);
        WAIT_VERIFY2(live->StreamHandleOf(kMakes[i].id, 1) > 0, kMakes[i].name);
    }

    for (int i : makes)
        QVERIFY(m_rig.sim->Silent(kMakes[i].name));
    QTest::qWait(silentMs);
    // Still logged in: what the close stops is the device's stream, log-out and all.
    for (int i : makes)
        QVERIFY2(dm->GetLoginState(kMakes[i].id) == 2, kMakes[i].name);

    const qint64 closed = m_rig.CloseHub(3 * kCloseWithinMs);
    qInfo("the hub closed in %lld ms", static_cast<long long>(closed));
    QVERIFY2(closed < kCloseWithinMs, qPrintable(QString("the close took %1 ms").arg(closed)));
}

QTEST_MAIN(TestCloseSilentDevices)
#include "tst_closesilentdevices.moc"
