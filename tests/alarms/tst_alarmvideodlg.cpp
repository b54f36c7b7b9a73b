// The alarm video window handed linkages as the device controller hands them: what it posts (at a recording
// sink), what its alarm pane records hold, the close timer on a fixed clock, the sound seam and the pane looks.
#include "alarmlinkfixture.h"

#include "alarms/alarmvideodlg.h"
#include "core/handletable.h"
#include "data/alarmlinkpolicy.h"
#include "data/alarmtypelink.h"
#include "data/playwndinfo.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "mainwindow/mainwidget.h"
#include "../statewait.h"

#include <QThread>
#include <QtTest>

#include <memory>
#include <mutex>

namespace {

enum { Gate = 1, CamA = 2, Unnamed = 3, Dec = 4, Nine = 9, Ten = 10 };

std::mutex g_mutex;
QList<MdlMessage> g_posted;
QStringList g_sounds;
QList<QThread *> g_soundThreads;
// The recycle starts asked for: (which, wait) each.
QList<QPair<bool, bool>> g_recycles;

void Record(const MdlMessage &record)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_posted.append(record);
}

QList<MdlMessage> Posted(int code = -1)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    QList<MdlMessage> out;
    for (const MdlMessage &m : g_posted)
        if (code < 0 || m.code == code)
            out.append(m);
    return out;
}

AlarmLinkPolicy Policy(int dev, int channel, int window, int stay = 10, int preset = 0, int decoder = 0,
                       int output = 0)
{
    AlarmLinkPolicy p;
    p.DevID = dev;
    p.Channel = qint16(channel);
    p.window = qint16(window);
    p.stayTime = stay;
    p.Prepoint = qint16(preset);
    p.Decoder = decoder;
    p.DecoderChanner = qint16(output);
    return p;
}

std::shared_ptr<AlarmTypeLink> Link(int type, QList<AlarmLinkPolicy> policies, bool sound = false,
                                    bool capture = false)
{
    auto link = std::make_shared<AlarmTypeLink>(type);
    link->Sound = sound ? 1 : 0;
    link->Capture = capture ? 1 : 0;
    for (const AlarmLinkPolicy &p : policies)
        link->AddPolicy(p);
    return link;
}

AlarmLinkJob Job(int source, int type, std::shared_ptr<AlarmTypeLink> link)
{
    AlarmLinkJob job;
    job.jobId = 7;
    job.deviceId = source;
    job.channel = 0;
    job.alarmType = type;
    job.link = std::move(link);
    return job;
}

} // namespace

class TestAlarmVideoDlg : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void motionLinkage();
    void reasonsByType_data();
    void reasonsByType();
    void refusedLinkages();
    void parkedBehindLogin();
    void sameCameraAndAnotherCamera();
    void stayTime();
    void openTimeOnTheWindowsClock();
    void stopButton();
    void policyWithoutPane();
    void relayedStream();
    void paneLooks();

private:
    CPlayWndInfo *Pane(int i) { return CAppContext::GetInstance()->GetAlarmPane(i); }
    // Runs a linkage on a thread of its own, as the result loop does.
    int RunOnLoop(const AlarmLinkJob &job)
    {
        int result = 0;
        std::unique_ptr<QThread> t(QThread::create([&] { result = m_dlg->OpenAlarmLinkVideo(job); }));
        t->start();
        t->wait();
        return result;
    }
    // Moves the window's clock on by that many seconds and runs its close timer; the closes posted so far.
    int ClosesAfter(qint64 seconds)
    {
        m_now += seconds;
        m_dlg->slot_timerOut();
        return Posted(152).size();
    }

    std::unique_ptr<CAlarmLinkFixture> m_fx;
    std::unique_ptr<CAlarmVideoDlg> m_dlg;
    qint64 m_now = 1700000000;
};

void TestAlarmVideoDlg::init()
{
    // The sound is looked for beside the program's folder, as in the run folder.
    QDir(QCoreApplication::applicationDirPath()).mkpath(QStringLiteral("../Resources"));
    m_fx.reset(new CAlarmLinkFixture);
    for (int id : {Gate, CamA, Unnamed, Dec, Nine})
        m_fx->dm()->SetLoginHandle(id, 100 + id);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_posted.clear();
        g_sounds.clear();
        g_soundThreads.clear();
        g_recycles.clear();
    }
    CAlarmVideoDlg::SetPoster(&Record);
    CAlarmVideoDlg::SetSoundPlayer([](const QString &path) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_sounds.append(path);
        g_soundThreads.append(QThread::currentThread());
    });
    CAlarmVideoDlg::SetRecycler([](bool which, bool wait) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_recycles.append(qMakePair(which, wait));
    });
    CConfigureHandle::GetInstance()->SetPoster(&Record);
    CDeviceHandle::GetInstance()->SetPoster(&Record);
    m_dlg.reset(new CAlarmVideoDlg);
    CAlarmVideoDlg::SetClock([this] { return m_now; });
}

void TestAlarmVideoDlg::cleanup()
{
    m_dlg.reset();
    CAlarmVideoDlg::SetClock(nullptr);
    CMainWidget::SetAlarmVideoDlg(nullptr);
    CAlarmVideoDlg::SetPoster(nullptr);
    CAlarmVideoDlg::SetSoundPlayer(nullptr);
    CAlarmVideoDlg::SetRecycler(nullptr);
    CDeviceHandle::ReleaseInstance();
    CConfigureHandle::ReleaseInstance();
    m_fx.reset();
}

// Two policies on logged-in cameras, one with a preset and a decoder output; Sound and Capture set.
void TestAlarmVideoDlg::motionLinkage()
{
    auto link = Link(1, {Policy(Gate, 1, 0), Policy(CamA, 0, 1, 10, 5, Dec, 2)}, true, true);
    QCOMPARE(RunOnLoop(Job(Gate, 1, link)), 0);

    const QList<MdlMessage> opens = Posted(160);
    QCOMPARE(opens.size(), 2);
    QCOMPARE(opens[0].param[6], qint32(Gate));
    QCOMPARE(opens[0].param[0], 1);
    QCOMPARE(opens[1].param[6], qint32(CamA));
    for (int i = 0; i < 2; ++i) {
        const MdlMessage &m = opens[i];
        QCOMPARE(m.kind, qint32(MDL_KIND_NOTIFY));
        QCOMPARE(m.param[1], 1);  // +20 main stream
        QCOMPARE(m.param[2], 2);  // +24 alarm pane
        QCOMPARE(m.param[3], 12); // +28 motion
        QCOMPARE(m.param[7], 1);  // +44 capture
        QCOMPARE(m.param[8], i);  // +48 window
        QCOMPARE(TokenToPointer(quint32(m.param[4])), static_cast<void *>(Pane(i)->owner));
        QVERIFY(Pane(i)->owner);
        QCOMPARE(TokenToPointer(quint32(m.param[5])),
                 reinterpret_cast<void *>(Pane(i)->nativeWindow));
        QCOMPARE(Pane(i)->state, 1);
        QCOMPARE(Pane(i)->DisplayKind, 2);
        QCOMPARE(Pane(i)->stayTime, 10);
        QCOMPARE(Pane(i)->openedAt, 0);
    }
    const QList<MdlMessage> ptz = Posted(261);
    QCOMPARE(ptz.size(), 1);
    QCOMPARE(ptz[0].param[6], qint32(CamA));
    QCOMPARE(ptz[0].param[1], 11);
    QCOMPARE(ptz[0].param[2], 5);
    const QList<MdlMessage> bind = Posted(268);
    QCOMPARE(bind.size(), 1);
    QCOMPARE(bind[0].param[6], qint32(Dec));
    QCOMPARE(bind[0].param[7], 2);
    QCOMPARE(bind[0].param[8], qint32(CamA));
    QCOMPARE(bind[0].param[9], 0);
    // Each capture starts the recycling with its first flag and does not wait for it.
    QCOMPARE(g_recycles, (QList<QPair<bool, bool>>{{true, false}, {true, false}}));

    WAIT_COMPARE(g_sounds.size(), 1);
    QCOMPARE(g_sounds[0], CAlarmVideoDlg::AlarmSoundPath());
    QVERIFY(g_sounds[0].endsWith(QStringLiteral("Resources/sound/alarmsound.wav")));
    QCOMPARE(g_soundThreads[0], qApp->thread());
}

void TestAlarmVideoDlg::reasonsByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("reason");
    QTest::newRow("input") << 0 << 11;
    QTest::newRow("motion") << 1 << 12;
    QTest::newRow("blind") << 2 << 16;
    QTest::newRow("loss") << 3 << 15;
}

void TestAlarmVideoDlg::reasonsByType()
{
    QFETCH(int, type);
    QFETCH(int, reason);
    QCOMPARE(RunOnLoop(Job(Gate, type, Link(type, {Policy(CamA, 0, 3)}))), 0);
    QCOMPARE(Posted(160).size(), 1);
    QCOMPARE(Posted(160)[0].param[3], reason);
}

// A null linkage or an unknown source device: -1, nothing posted, no sound.
void TestAlarmVideoDlg::refusedLinkages()
{
    QCOMPARE(RunOnLoop(Job(Gate, 1, nullptr)), -1);
    QCOMPARE(RunOnLoop(Job(77, 1, Link(1, {Policy(CamA, 0, 0, 10, 5, Dec, 1)}, true))), -1);
    QCoreApplication::processEvents();
    QVERIFY(Posted().isEmpty());
    QVERIFY(g_sounds.isEmpty());
}

// A camera not logged in: its open is parked behind a login and the pane stays free; the login's answer hands it
// back to the window.
void TestAlarmVideoDlg::parkedBehindLogin()
{
    CMainWidget::SetAlarmVideoDlg(m_dlg.get());
    QCOMPARE(RunOnLoop(Job(Gate, 1, Link(1, {Policy(Ten, 0, 2, 30)}))), 0);
    QCOMPARE(Posted(160).size(), 0);
    const QList<MdlMessage> logins = Posted(202);
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins[0].param[6], qint32(Ten));
    QVERIFY(logins[0].parkId != 0);
    QCOMPARE(Pane(2)->state, 0);

    MdlMessage parked;
    QCOMPARE(CDeviceHandle::GetInstance()->TakeParkedRequest(logins[0].parkId, &parked), 0);
    QCOMPARE(parked.code, 160);
    QCOMPARE(parked.param[9], 30); // +52 the stay time
    QCOMPARE(parked.param[8], 2);
    // Put back and answered: 1 carries the open out, -1 drops it.
    for (int result : {-1, 1}) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_posted.clear();
        }
        MdlMessage login = logins[0];
        login.parkId = CDeviceHandle::GetInstance()->ParkRequest(parked);
        MdlMessage answer = login;
        answer.kind = MDL_KIND_RESPONSE;
        answer.result = result;
        if (result == 1)
            m_fx->dm()->SetLoginHandle(Ten, 110);
        CDeviceHandle::GetInstance()->OnResponse(login, answer);
        QCOMPARE(Posted(160).size(), result == 1 ? 1 : 0);
    }
    QCOMPARE(Posted(160)[0].param[8], 2);
    QCOMPARE(Pane(2)->stayTime, 30);
    QCOMPARE(Pane(2)->state, 1);
}

// The same camera again keeps its pane and restarts the countdown (a snapshot with Capture); another camera for
// the pane closes the first.
void TestAlarmVideoDlg::sameCameraAndAnotherCamera()
{
    QCOMPARE(RunOnLoop(Job(Gate, 1, Link(1, {Policy(CamA, 0, 4, 10)}))), 0);
    Pane(4)->openedAt = qint32(m_now - 8);
    m_now += 1;
    QCOMPARE(RunOnLoop(Job(Gate, 1, Link(1, {Policy(CamA, 0, 4, 20)}, false, true))), 0);
    QCOMPARE(Posted(160).size(), 1);
    QCOMPARE(Posted(152).size(), 0);
    QCOMPARE(Pane(4)->openedAt, qint32(m_now));
    QCOMPARE(Pane(4)->stayTime, 20);
    const QList<MdlMessage> snaps = Posted(162);
    QCOMPARE(snaps.size(), 1);
    QCOMPARE(snaps[0].param[1], 12);
    QCOMPARE(snaps[0].param[2], 2);
    QCOMPARE(snaps[0].param[6], qint32(CamA));

    QCOMPARE(RunOnLoop(Job(Gate, 1, Link(1, {Policy(Gate, 3, 4, 10)}))), 0);
    const QList<MdlMessage> all = Posted();
    QCOMPARE(all[all.size() - 2].code, 152);
    QCOMPARE(all[all.size() - 2].param[6], qint32(CamA));
    QCOMPARE(all[all.size() - 2].param[1], 4);
    QCOMPARE(all[all.size() - 2].param[3], 2);
    QCOMPARE(all.last().code, 160);
    QCOMPARE(all.last().param[6], qint32(Gate));
    QVERIFY(Pane(4)->IsChannel(Gate, 3));
}

// Stay time 10 s on the injected clock.
void TestAlarmVideoDlg::stayTime()
{
    QCOMPARE(RunOnLoop(Job(Gate, 1, Link(1, {Policy(CamA, 0, 0, 10), Policy(Gate, 1, 1, 10)}))), 0);
    Pane(0)->openedAt = qint32(m_now); // answered; pane 1 never is
    QCOMPARE(ClosesAfter(10), 0);
    QCOMPARE(ClosesAfter(1), 1);
    QCOMPARE(Posted(152)[0].param[1], 0);
    QCOMPARE(Pane(0)->state, 0);
    QCOMPARE(ClosesAfter(100000), 1);
    QCOMPARE(Pane(1)->state, 1);
}

// The open result stamps the pane on the window's clock, which here lies years behind the system's; a stamp ahead
// of that clock (set back by an hour) counts as just opened and the pane keeps its whole stay time.
void TestAlarmVideoDlg::openTimeOnTheWindowsClock()
{
    QCOMPARE(RunOnLoop(Job(Gate, 1, Link(1, {Policy(CamA, 0, 3, 10)}))), 0);
    MdlMessage opened = MdlZeroed();
    opened.code = 3;
    opened.kind = MDL_KIND_NOTIFY;
    opened.param[0] = 0;
    opened.param[3] = 3;
    opened.param[MDL_PARAM_DEVICE] = CamA;
    opened.param[7] = 2;
    CDeviceHandle::GetInstance()->OnOpenVideoResult(opened);
    QCOMPARE(Pane(3)->state, 1);
    QCOMPARE(Pane(3)->openedAt, qint32(m_now));
    QCOMPARE(ClosesAfter(0), 0);

    QCOMPARE(ClosesAfter(-3600), 0);
    QCOMPARE(Pane(3)->openedAt, qint32(m_now));
    QCOMPARE(ClosesAfter(10), 0);
    QCOMPARE(ClosesAfter(1), 1);
    QCOMPARE(Pane(3)->state, 0);
}

void TestAlarmVideoDlg::stopButton()
{
    m_dlg->slot_OnWndBtnClicked(5, BTN_STOP);
    QVERIFY(Posted().isEmpty());
    QCOMPARE(RunOnLoop(Job(Gate, 1, Link(1, {Policy(CamA, 0, 5)}))), 0);
    m_dlg->slot_OnWndBtnClicked(5, BTN_CAPTURE);
    QCOMPARE(Posted(152).size(), 0);
    m_dlg->slot_OnWndBtnClicked(5, BTN_STOP);
    QCOMPARE(Posted(152).size(), 1);
    QCOMPARE(Pane(5)->state, 0);
}

void TestAlarmVideoDlg::policyWithoutPane()
{
    QCOMPARE(RunOnLoop(Job(Gate, 1, Link(1, {Policy(CamA, 0, 9, 10, 5, Dec, 3), Policy(Gate, 2, -1, 10, 4, Dec, 1)}))),
             0);
    const QList<MdlMessage> all = Posted();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].code, 268);
    QCOMPARE(all[1].code, 268);
}

// A device reached through a relay (bIp 3) is opened on its sub stream.
void TestAlarmVideoDlg::relayedStream()
{
    DEVICE_INFO *nine = m_fx->dm()->GetDevice(Nine);
    QVERIFY(nine);
    DEVICE_INFO changed;
    changed.Assign(*nine);
    nine->Release();
    changed.bIp = 3;
    QCOMPARE(m_fx->dm()->ModifyDevice(Nine, &changed), 0);
    m_fx->dm()->SetLoginHandle(Nine, 109);
    QCOMPARE(RunOnLoop(Job(Gate, 1, Link(1, {Policy(Nine, 0, 6)}))), 0);
    QCOMPARE(Posted(160).size(), 1);
    QCOMPARE(Posted(160)[0].param[1], 2);
    QCOMPARE(Pane(6)->streamType, 2);
}

// Titles and messages of kind 1 reach the grid, kind 0 not; a reset clears them; destruction closes open panes.
void TestAlarmVideoDlg::paneLooks()
{
    QSignalSpy titles(m_dlg.get(), &CAlarmVideoDlg::sig_setWndTitle);
    QCOMPARE(RunOnLoop(Job(Unnamed, 1, Link(1, {Policy(CamA, 0, 7)}))), 0);
    WAIT_COMPARE(titles.size(), 1);
    QCOMPARE(titles[0][0].toInt(), 7);
    QCOMPARE(titles[0][1].toString(), QStringLiteral("127.0.0.3:[Alarm.Motion]"));

    m_dlg->slot_SetWindTitle(7, 0, QStringLiteral("live"));
    m_dlg->slot_SetMessage(7, 0, QStringLiteral("live"));
    QVERIFY(m_dlg->PaneTitle(7).isEmpty());
    m_dlg->slot_SetWindTitle(7, 1, QStringLiteral("CamA:ch1"));
    m_dlg->slot_SetMessage(7, 1, QStringLiteral("failed"));
    QCOMPARE(m_dlg->PaneTitle(7), QStringLiteral("CamA:ch1"));
    QCOMPARE(m_dlg->PaneMessage(7), QStringLiteral("failed"));
    m_dlg->slot_resetWnd(7);
    QVERIFY(m_dlg->PaneTitle(7).isEmpty());
    QVERIFY(m_dlg->PaneMessage(7).isEmpty());

    Pane(7)->openedAt = qint32(m_now);
    m_dlg.reset();
    QCOMPARE(Posted(152).size(), 1);
    QCOMPARE(Posted(152)[0].param[1], 7);
    QCOMPARE(Pane(7)->state, 0);
    QVERIFY(!Pane(7)->owner);
}

QTEST_MAIN(TestAlarmVideoDlg)
#include "tst_alarmvideodlg.moc"
