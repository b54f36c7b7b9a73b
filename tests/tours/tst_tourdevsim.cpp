#include "devsimfixture.h"
#include "hubtestkit.h"

#include "core/appcontext.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "hub/commandpost.h"
#include "hub/controllers/devicehandle.h"
#include "media/decodechannel.h"
#include "media/decodemanager.h"
#include "media/mediasdk.h"
#include "media/newplayer.h"
#include "tours/processmonitorproject.h"
#include "tours/projectcommandhandler.h"
#include "tours/xmltask.h"
#include "tours/xmlwindow.h"
#include "../statewait.h"

#include <panegrid.h>

#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

// A tour through the whole live path: the runner's handler opens and closes
// video through the device controller, the hub's live module streams a
// simulated Rowan recorder into an offscreen pane grid, and the answers come
// back through the result loop, dispatched on the GUI thread as the main
// window does. The runner's clock is held by the test, so a window moves on
// only when the test lets its stay run out.
class TestTourDevsim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void tourOpensMovesOnAndStops();

private:
    QWidget *Pane(int i) { return static_cast<QWidget *>(m_grid->GetHWND(i)); }
    static double CellBrightness(const QImage &shot, int cell, int cells);
    bool PaneShowsChannel(int pane, int channel);
    QByteArray Describe(int pane);
    int DisplayedPanes();
    // The device journal holds an entry starting so (read without blocking
    // the GUI thread, on which the runner's steps run).
    bool JournalHas(const QString &prefix)
    {
        for (const QString &entry : m_sim->Journal(QStringLiteral("rec")))
            if (entry.startsWith(prefix))
                return true;
        return false;
    }
    void Dispatch();

    enum { Recorder = 30, Windows = 4, Stay = 5 };

    std::unique_ptr<CDevsimFixture> m_sim;
    std::unique_ptr<HubTestKit> m_kit;
    std::unique_ptr<CResultLoop> m_results;
    std::unique_ptr<CPaneGrid> m_grid;
    QTimer m_dispatch;
    std::atomic<quint32> m_now{1700000000u};
};

void TestTourDevsim::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_sim.reset(new CDevsimFixture);
    QVERIFY2(m_sim->Start(QStringLiteral("[device rec]\nmake = rowan\npassword = good\nkind = DVR\nchannels = 9\n"
                                         "fps = 25\n")),
             qPrintable(m_sim->Error()));
    m_kit.reset(new HubTestKit({}, true, true));
    QVERIFY2(m_kit->Ok(), qPrintable(m_kit->Error()));
    TestDevice recorder{Recorder, 0, m_sim->DeviceAddress("rec").toUtf8()};
    recorder.port = m_sim->DevicePort("rec");
    recorder.channels = 9;
    m_kit->LoadDevices({recorder});
    SetMediaSdkManager(m_kit->Sdk());
    NewPlayer::GetInstance();
    QVERIFY(CDecodeManager::GetInstance()->CreateChannels(CDecodeManager::MaxChannels));
    m_grid.reset(new CPaneGrid(nullptr, WND_TYPE_LIVE, 64));
    m_grid->resize(640, 480);
    m_grid->SetShowWndNo(Windows);
    m_grid->show();
    for (int i = 0; i < CAppContext::LivePaneCount; ++i)
        CAppContext::GetInstance()->SetLivePaneWindow(Pane(i), 0, i);

    // The main window's command path: the context's hub, its answers taken
    // from the inbox on the GUI thread and handed to the device controller.
    CCommandPost::ConnectHub(this);
    m_results.reset(new CResultLoop([](const MdlMessage *request, const MdlMessage &record) {
        if (MdlReceiverFor(record.kind, record.code) != MDL_TO_DEVICE_HANDLE)
            return;
        if (request)
            CDeviceHandle::GetInstance()->OnResponse(*request, record);
        else
            CDeviceHandle::GetInstance()->OnNotification(record);
    }));
    connect(&m_dispatch, &QTimer::timeout, this, &TestTourDevsim::Dispatch);
    m_dispatch.start(5);

    CDeviceHandle::GetInstance()->AddDevice(Recorder);
    WAIT_COMPARE(CDataManager::GetInstance()->GetLoginState(Recorder), 2);
}

void TestTourDevsim::cleanupTestCase()
{
    CProjectCommandHandler::ReleaseInstance();
    m_dispatch.stop();
    CAppContext::GetInstance()->ReleaseLogicMdl();
    m_results.reset();
    CDeviceHandle::ReleaseInstance();
    m_grid.reset();
    CDecodeManager::ReleaseInstance();
    SetMediaSdkManager(nullptr);
    m_kit.reset();
    m_sim.reset();
}

void TestTourDevsim::Dispatch()
{
    while (m_results->DispatchOne() == 0) {
    }
}

// devsim's picture carries bright stripes in its top eighth: channel modulo 8,
// plus one, splitting the width into twice as many equal cells, the even ones
// bright. Each cell's middle is averaged, which evens out the background's
// ripple and whatever tint the picture has.
double TestTourDevsim::CellBrightness(const QImage &shot, int cell, int cells)
{
    const int y0 = shot.height() / 32, y1 = shot.height() / 10;
    const int x0 = (4 * cell + 1) * shot.width() / (4 * cells), x1 = (4 * cell + 3) * shot.width() / (4 * cells);
    double sum = 0;
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x < x1; ++x, ++n)
            sum += qGray(shot.pixel(x, y));
    return n ? sum / n : 0;
}

bool TestTourDevsim::PaneShowsChannel(int pane, int channel)
{
    const QImage shot = Pane(pane)->grab().toImage();
    if (shot.isNull() || shot.height() < 32)
        return false;
    const int cells = 2 * (channel % 8 + 1);
    double darkestStripe = 255, brightestGap = 0;
    for (int cell = 0; cell < cells; ++cell) {
        const double value = CellBrightness(shot, cell, cells);
        if (cell % 2 == 0)
            darkestStripe = std::min(darkestStripe, value);
        else
            brightestGap = std::max(brightestGap, value);
    }
    return darkestStripe > brightestGap + 20;
}

QByteArray TestTourDevsim::Describe(int pane)
{
    const CPlayWndInfo *p = CAppContext::GetInstance()->GetLivePane(pane);
    return QStringLiteral("pane %1: play %2 kind %3 shows %4:%5, %6 panes displayed")
        .arg(pane).arg(p->playState).arg(p->DisplayKind).arg(p->deviceId).arg(p->channel)
        .arg(DisplayedPanes()).toLatin1();
}

int TestTourDevsim::DisplayedPanes()
{
    int n = 0;
    for (int port = 0; port < CDecodeManager::LivePorts; ++port)
        if (CDecodeChannel *c = CDecodeManager::GetInstance()->GetChannel(port))
            n += c->DisplayCount();
    return n;
}

void TestTourDevsim::tourOpensMovesOnAndStops()
{
    // Window i shows channel i, then channel i + 4, each for Stay seconds.
    XMLTask task(1, "Recorder", 0);
    task.InitWindows(Windows);
    for (int i = 0; i < Windows; ++i) {
        task.GetTaskWindow(i)->AddChannel(Recorder, i, 1, Stay, 0);
        task.GetTaskWindow(i)->AddChannel(Recorder, i + Windows, 1, Stay, 0);
    }
    CProcessMonitorProject *runner = CProjectCommandHandler::GetInstance()->GetRunner();
    runner->SetClock({[this] { return m_now.load(); }, nullptr});
    QVERIFY(m_sim->ClearJournal("rec"));
    runner->SetTask(&task, true);
    QVERIFY(runner->Start());

    for (int i = 0; i < Windows; ++i) {
        WAIT_VERIFY(JournalHas(QStringLiteral("stream-start %1 main").arg(i)));
        WAIT_VERIFY2(PaneShowsChannel(i, i), Describe(i).constData());
        const CPlayWndInfo *pane = CAppContext::GetInstance()->GetLivePane(i);
        QCOMPARE(pane->DisplayKind, int(CProjectCommandHandler::OpenKindTour));
        QCOMPARE(pane->channel, i);
    }

    // The stays run out: every window moves on to its second channel.
    m_now += Stay;
    for (int i = 0; i < Windows; ++i) {
        WAIT_VERIFY(JournalHas(QStringLiteral("stream-start %1 main").arg(i + Windows)));
        WAIT_VERIFY(JournalHas(QStringLiteral("stream-stop %1 main").arg(i)));
        WAIT_VERIFY2(PaneShowsChannel(i, i + Windows), Describe(i).constData());
    }

    // The user opens channel 8 in pane 3: the tour leaves that pane alone.
    CDeviceHandle::GetInstance()->OpenVideo(Recorder, 8, 1, 3, 1);
    WAIT_VERIFY2(PaneShowsChannel(3, 8), Describe(3).constData());
    QVERIFY(m_sim->ClearJournal("rec"));
    m_now += Stay;
    for (int i = 0; i < Windows - 1; ++i)
        WAIT_VERIFY(JournalHas(QStringLiteral("stream-start %1 main").arg(i)));
    WAIT_VERIFY2(PaneShowsChannel(0, 0), Describe(0).constData());
    QVERIFY(!m_sim->Journal("rec").contains(QStringLiteral("stream-start 3 main")));
    QCOMPARE(CAppContext::GetInstance()->GetLivePane(3)->channel, 8);

    // Stop closes the tour's panes and leaves the user's.
    QVERIFY(runner->Stop());
    for (int i = 0; i < Windows - 1; ++i) {
        WAIT_VERIFY(JournalHas(QStringLiteral("stream-stop %1 main").arg(i)));
        QCOMPARE(CAppContext::GetInstance()->GetLivePane(i)->playState, 0);
    }
    WAIT_COMPARE(DisplayedPanes(), 1);
    QVERIFY(PaneShowsChannel(3, 8));
    QCOMPARE(CAppContext::GetInstance()->GetLivePane(3)->DisplayKind, 1);

    CDeviceHandle::GetInstance()->CloseVideo(3, 1);
    WAIT_VERIFY(JournalHas(QStringLiteral("stream-stop 8 main")));
    WAIT_COMPARE(DisplayedPanes(), 0);
}

QTEST_MAIN(TestTourDevsim)
#include "tst_tourdevsim.moc"
