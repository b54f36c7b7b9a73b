// Alarms through the whole program: a simulated recorder raises them, the
// real hub and controllers carry them, and the main window shows them in the
// alarm notice window, its log and the rolling bar, and on the e-map viewer
// when a linkage asks for it, also for an alarm still on after an outage.
#include "mainwindowfixture.h"
#include "windowguard.h"

#include "alarms/alarmnoticebar.h"
#include "alarms/alarmnoticewidget.h"
#include "alarms/alarmvideodlg.h"
#include "alarms/noticering.h"
#include "core/initlanguage.h"
#include "core/languagemanage.h"
#include "data/alarmlinkpolicy.h"
#include "data/alarmlinksource.h"
#include "data/alarmtypelink.h"
#include "data/logdatabase.h"
#include "data/playwndinfo.h"
#include "data/xmlalarmlink.h"
#include "devsimfixture.h"
#include "emap/emapdlg.h"
#include "emap/hotspotkey.h"
#include "emap/maplabelitem.h"
#include "emap/mapscene.h"
#include "emap/mapview.h"
#include "hub/hubenvironment.h"
#include "mainwindow/mainwidget.h"
#include "../statewait.h"

#include <panegrid.h>

#include <QLabel>
#include <QTableWidget>
#include <QtTest>

#include <atomic>
#include <vector>

namespace {

const int kGate = 11;
const int kWait = StateWait::kMs;

// The hub's clock, moved on by the test: motion ends only once its hold time
// has passed on this clock, so no step depends on how fast the machine is.
std::atomic<quint32> g_now{0};
// How far the alarm panes' clock runs ahead of the system's.
std::atomic<qint64> g_ahead{0};

void UseTestClock()
{
    g_now = quint32(QDateTime::currentSecsSinceEpoch());
    HubEnvironment env;
    env.clock = [] { return g_now.load(); };
    SetHubEnvironment(env);
}

// The recorder of the make given: its devsim section and its adapter's factory code.
struct GateMake
{
    const char *make;
    int factory;
};
const GateMake kRowan{"rowan", 0};
const GateMake kLarch{"larch", 4};
// The make whose adapter the window's recorder is logged in with.
GateMake g_gateMake = kRowan;

QString GateConfig(const GateMake &make = kRowan)
{
    g_gateMake = make;
    QString config = QStringLiteral("[device gate]\nmake = %1\nchannels = 2\nalarm-inputs = 2\n")
                         .arg(QLatin1String(make.make));
    if (make.factory == kLarch.factory)
        config += QStringLiteral("type-code = 20\nfirst-channel = 1\n");
    return config;
}

CMainWidget *OpenWindow(CDevsimFixture &sim, CMainWindowTree &tree)
{
    tree.Login(QStringLiteral("admin"), 0,
               {{kGate, QStringLiteral("Gate"), sim.DeviceAddress("gate"), sim.DevicePort("gate"),
                 g_gateMake.factory}});
    return new CMainWidget(CLanguageManage::GetInstance());
}

// The recorder's alarms reach the program only once it has subscribed to
// them and the login module has finished the login (its alarm state for the
// device is made last).
bool WaitForSubscription(CDevsimFixture &sim)
{
    if (!sim.WaitForJournal(QStringLiteral("gate"), QStringLiteral("subscribe on"), kWait))
        return false;
    QDeadlineTimer deadline(kWait);
    while (CDataManager::GetInstance()->GetLoginState(kGate) != 2) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The pool record behind a notice-window id, or a zeroed one.
AlarmPoolRecord Record(int id)
{
    AlarmPoolRecord r;
    std::memset(&r, 0, sizeof r);
    if (CAppContext *ctx = CAppContext::PeekInstance())
        ctx->CopyAlarmRecord(id, &r);
    return r;
}

// The window's listed alarm of that device and type, or 0.
int ListedAlarm(CAlarmNoticeWidget *w, int type, int channel = -1)
{
    for (int id : w->AlarmIds()) {
        const AlarmPoolRecord r = Record(id);
        if (int(r.deviceId) == kGate && r.alarmType == type && (channel < 0 || r.channel == channel))
            return id;
    }
    return 0;
}

// How many alarms of that device and type the window lists.
int ListedAlarms(CAlarmNoticeWidget *w, int type)
{
    int n = 0;
    for (int id : w->AlarmIds()) {
        const AlarmPoolRecord r = Record(id);
        n += int(r.deviceId) == kGate && r.alarmType == type;
    }
    return n;
}

bool TableShows(CAlarmNoticeWidget *w, const QString &text)
{
    QTableWidget *t = w->Table();
    for (int row = 0; row < t->rowCount(); ++row)
        for (int col = 0; col < t->columnCount(); ++col)
            if (t->item(row, col) && t->item(row, col)->text().contains(text))
                return true;
    return false;
}

bool RingHolds(CAlarmNoticeBar *bar, int id)
{
    for (int i = 0; i < bar->Ring().Count(); ++i)
        if (const NoticeItem *item = bar->Ring().Item(i))
            if (item->id == id && QString::fromUtf8(item->text).contains(QStringLiteral("Gate")))
                return true;
    return false;
}

int LoggedAlarms(int type)
{
    AlarmLogQuery q;
    q.deviceId = kGate;
    q.alarmType = type;
    q.start = 0;
    q.end = 4000000000LL;
    q.limit = 100;
    std::vector<AlarmPoolRecord> out(100);
    return CDataManager::GetInstance()->m_logDb.SearchAlarms(q, out.data());
}

// The recorder's camera 1 in alarm pane 0.
AlarmLinkPolicy CameraPolicy(int stayTime = 0, int preset = 0)
{
    AlarmLinkPolicy policy;
    policy.DevID = kGate;
    policy.Channel = 0;
    policy.window = 0;
    policy.stayTime = stayTime;
    policy.Prepoint = qint16(preset);
    return policy;
}

void AddLinkage(int channel, int channelType, int alarmType, const AlarmLinkPolicy &policy = CameraPolicy(),
                bool soundAndCapture = false)
{
    CDataManager *dm = CDataManager::GetInstance();
    dm->LockAlarmLink();
    auto *source = new AlarmLinkSource(kGate, channel, channelType);
    AlarmTypeLink *link = source->AddAction(alarmType);
    link->AddPolicy(policy);
    link->Emap = 1;
    link->Sound = soundAndCapture ? 1 : 0;
    link->Capture = soundAndCapture ? 1 : 0;
    dm->GetAlarmLinkStore()->AddSource(source);
    dm->UnlockAlarmLink();
}

// Map 1 holds the recorder's camera 1, map 2 its alarm input 0.
void WriteMaps(const QString &userFolder)
{
    const QString maps = userFolder + QStringLiteral("/maps");
    QDir().mkpath(maps);
    for (const char *name : {"hall.png", "yard.png"}) {
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(QColor(40, 90, 60));
        picture.save(maps + QLatin1Char('/') + QLatin1String(name), "PNG");
    }
    QFile f(maps + QStringLiteral("/map.info"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QStringLiteral("<EMAPDATA><GlobalID id=\"2\" /><IMGINFO>"
                           "<IMG id=\"1\" name=\"Hall\" image=\"hall.png\" desc=\"\" parentid=\"0\" />"
                           "<IMG id=\"2\" name=\"Yard\" image=\"yard.png\" desc=\"\" parentid=\"0\" />"
                           "</IMGINFO><MAPINFO>"
                           "<SCENE id=\"1\"><IDEV id=\"%1\" channel=\"1\" channelType=\"1\" posx=\"100\" posy=\"120\" /></SCENE>"
                           "<SCENE id=\"2\"><IDEV id=\"%1\" channel=\"0\" channelType=\"0\" posx=\"50\" posy=\"60\" /></SCENE>"
                           "</MAPINFO></EMAPDATA>")
                .arg(kGate)
                .toUtf8());
}

// The window over the gate recorder with the test's maps, the e-map popping
// up as given and no alarm video dialog.
CMainWidget *OpenMapWindow(CDevsimFixture &sim, CMainWindowTree &tree, bool popEmap)
{
    WriteMaps(tree.Root() + QStringLiteral("/User/admin"));
    CMainWidget *w = OpenWindow(sim, tree);
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_settings.popEmap = popEmap;
    dm->m_settings.popDialog = false;
    return w;
}

CMapLabelItem *Spot(CMapScene *map, int channelType, int channel)
{
    return map ? qobject_cast<CMapLabelItem *>(map->items().value(HotSpotKey(kGate, channelType, channel))) : nullptr;
}

bool Blinking(CMapLabelItem *spot)
{
    return spot && spot->blinkTimerId() != 0;
}

// The simulated camera's picture is green throughout; a free pane is grey.
bool ShowsPattern(QWidget *pane)
{
    const QImage shot = pane->grab().toImage();
    int green = 0, samples = 0;
    for (int y = 0; y < shot.height(); y += 8)
        for (int x = 0; x < shot.width(); x += 8, ++samples) {
            const QColor c = shot.pixelColor(x, y);
            green += c.green() > c.red() + 40 && c.green() > c.blue() + 40 ? 1 : 0;
        }
    return samples > 0 && green * 10 >= samples * 9;
}

// What an alarm pane record holds, read under the pane lock.
struct PaneView
{
    int state, openedAt, deviceId, channel;
};

PaneView AlarmPane(int i)
{
    std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
    const CPlayWndInfo *p = CAppContext::GetInstance()->GetAlarmPane(i);
    return PaneView{p->state, p->openedAt, p->deviceId, p->channel};
}

} // namespace

class TestMainWindowAlarms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("ORV3_RUN_DIR"));
        QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
        // The alarm sound is looked up in ../Resources beside the program, here this test's own folder.
        QDir(QCoreApplication::applicationDirPath()).mkpath(QStringLiteral("../Resources"));
    }

    void cleanup()
    {
        SetHubEnvironment(HubEnvironment());
        CAlarmVideoDlg::SetSoundPlayer(nullptr);
        CAlarmVideoDlg::SetClock(nullptr);
    }

    // Alarm/AcceptAll on, no linkage: motion reaches the list, the log and
    // the bar; a lost recorder is a disconnect in the "other" category; a
    // click on the bar brings the window up.
    void alarmNoticesThroughTheWindow()
    {
        CDevsimFixture sim;
        QVERIFY2(sim.Start(GateConfig()), qPrintable(sim.Error()));
        CMainWindowTree tree;
        CMainWidget *w = OpenWindow(sim, tree);
        WindowGuard guard{w};
        CDataManager *dm = CDataManager::GetInstance();
        QVERIFY(dm->m_logDb.Open(tree.Bin()));
        dm->m_logDb.CreateTables();
        dm->m_settings.acceptAll = true;
        auto *notices = w->findChild<CAlarmNoticeWidget *>();
        auto *bar = w->findChild<CAlarmNoticeBar *>(QStringLiteral("m_alarmNoticeBar"));
        QVERIFY(notices && bar);
        QVERIFY(!notices->isVisible());
        QCOMPARE(notices->Category(), 0);
        QVERIFY(WaitForSubscription(sim));

        QVERIFY(sim.Alarm(QStringLiteral("gate"), QStringLiteral("motion"), 0, true));
        WAIT_VERIFY(ListedAlarm(notices, 1, 0) != 0);
        const int motion = ListedAlarm(notices, 1, 0);
        WAIT_VERIFY(TableShows(notices, QStringLiteral("[Gate]")));
        QCOMPARE(notices->Table()->item(0, 1)->foreground().color(), QColor(Qt::red));
        QCOMPARE(LoggedAlarms(1), 1);
        WAIT_VERIFY(RingHolds(bar, motion));

        QVERIFY(sim.Away(QStringLiteral("gate")));
        WAIT_VERIFY(ListedAlarm(notices, 7) != 0);
        notices->slot_ChangeBtnSelect(3);
        QCOMPARE(notices->Category(), 3);
        WAIT_VERIFY(notices->Table()->rowCount() == 1);
        QVERIFY(TableShows(notices, QStringLiteral("[Gate]")));
        QCOMPARE(LoggedAlarms(7), 1);

        QTest::mouseClick(bar->TextLabel(), Qt::LeftButton);
        WAIT_VERIFY(notices->isVisible());
        QVERIFY(sim.Back(QStringLiteral("gate")));
        dm->m_logDb.StopPurgeThread();
        dm->m_logDb.Close();
        Close(guard);
    }

    void emapFollowsLinkedAlarms_data()
    {
        QTest::addColumn<bool>("popEmap");
        QTest::newRow("Alarm/PopEmap on") << true;
        QTest::newRow("Alarm/PopEmap off") << false;
    }

    // A linkage with its e-map flag on a camera and on an alarm input: the
    // viewer brings up the hot spot's map and blinks it while the alarm
    // lasts, and shows itself only when the user's setting says so.
    void emapFollowsLinkedAlarms()
    {
        QFETCH(bool, popEmap);
        UseTestClock();
        CDevsimFixture sim;
        QVERIFY2(sim.Start(GateConfig()), qPrintable(sim.Error()));
        CMainWindowTree tree;
        WindowGuard guard{OpenMapWindow(sim, tree, popEmap)};
        CDataManager *dm = CDataManager::GetInstance();
        AddLinkage(1, 0, 1); // motion on camera 1
        AddLinkage(0, 1, 0); // alarm input 0
        CEMapDlg *emap = CMainWidget::EmapDlg();
        QVERIFY(emap);
        QVERIFY(!emap->isVisible());
        QVERIFY(WaitForSubscription(sim));

        QVERIFY(sim.Alarm(QStringLiteral("gate"), QStringLiteral("motion"), 1, true));
        WAIT_VERIFY(emap->mapView()->currentScene() && emap->mapView()->currentScene()->id() == 1
                        && Blinking(Spot(emap->mapView()->currentScene(), 1, 1)));
        CMapScene *hall = emap->mapView()->currentScene();
        WAIT_COMPARE(emap->isVisible(), popEmap);
        QVERIFY(sim.Alarm(QStringLiteral("gate"), QStringLiteral("motion"), 1, false));
        g_now += 11; // past motion's hold time
        WAIT_VERIFY(!Blinking(Spot(hall, 1, 1)));

        emap->hide();
        QVERIFY(sim.Alarm(QStringLiteral("gate"), QStringLiteral("input"), 0, true));
        WAIT_VERIFY(emap->mapView()->currentScene() && emap->mapView()->currentScene()->id() == 2
                        && Blinking(Spot(emap->mapView()->currentScene(), 0, 0)));
        CMapScene *yard = emap->mapView()->currentScene();
        WAIT_COMPARE(emap->isVisible(), popEmap);
        QVERIFY(sim.Alarm(QStringLiteral("gate"), QStringLiteral("input"), 0, false));
        WAIT_VERIFY(!Blinking(Spot(yard, 0, 0)));

        // Both at once; the recorder going away ends every one of its own.
        QVERIFY(sim.Alarm(QStringLiteral("gate"), QStringLiteral("input"), 0, true));
        QVERIFY(sim.Alarm(QStringLiteral("gate"), QStringLiteral("motion"), 1, true));
        WAIT_VERIFY(Blinking(Spot(yard, 0, 0)) && Blinking(Spot(hall, 1, 1)));
        QVERIFY(sim.Away(QStringLiteral("gate")));
        WAIT_VERIFY(!Blinking(Spot(yard, 0, 0)) && !Blinking(Spot(hall, 1, 1)));
        QCOMPARE(emap->isVisible(), popEmap);
        QVERIFY(sim.Back(QStringLiteral("gate")));

        dm->LockAlarmLink();
        dm->GetAlarmLinkStore()->ClearSources();
        dm->UnlockAlarmLink();
        Close(guard);
    }

    // A linked alarm input on when the recorder goes away. Still on through the outage: the recorder tells it as
    // soon as the returning login subscribes, the viewer blinks it again until the recorder ends it, and it is
    // listed once. Ended while the recorder is away and on again once it is back and subscribed: a new alarm, listed
    // beside the one from before the outage. With input 1 on through the outage too, the recorder tells input 0
    // first, its report showing input 1 off as not told yet: each stays listed once.
    void alarmInputAcrossAnOutage_data()
    {
        QTest::addColumn<bool>("endedWhileAway");
        QTest::addColumn<bool>("input1On");
        QTest::addColumn<bool>("larch");
        for (const bool larch : {false, true}) {
            const char *make = larch ? "larch" : "rowan";
            QTest::addRow("%s: on through %s", make, larch ? "three outages" : "the outage") << false << false << larch;
            QTest::addRow("%s: ended while away, on again after the return", make) << true << false << larch;
            QTest::addRow("%s: on through %s with input 1", make, larch ? "three outages" : "the outage")
                << false << true << larch;
        }
    }

    void alarmInputAcrossAnOutage()
    {
        QFETCH(bool, endedWhileAway);
        QFETCH(bool, input1On);
        QFETCH(bool, larch);
        UseTestClock();
        CDevsimFixture sim;
        QVERIFY2(sim.Start(GateConfig(larch ? kLarch : kRowan)), qPrintable(sim.Error()));
        CMainWindowTree tree;
        WindowGuard guard{OpenMapWindow(sim, tree, false)};
        CDataManager *dm = CDataManager::GetInstance();
        dm->m_settings.acceptAll = true; // input 1, not linked, is listed too
        AddLinkage(0, 1, 0); // alarm input 0
        CEMapDlg *emap = CMainWidget::EmapDlg();
        QVERIFY(emap);
        auto *notices = guard.w->findChild<CAlarmNoticeWidget *>();
        QVERIFY(notices);
        QVERIFY(WaitForSubscription(sim));

        QVERIFY(sim.Alarm(QStringLiteral("gate"), QStringLiteral("input"), 0, true));
        WAIT_VERIFY(emap->mapView()->currentScene() && emap->mapView()->currentScene()->id() == 2
                        && Blinking(Spot(emap->mapView()->currentScene(), 0, 0)));
        CMapScene *yard = emap->mapView()->currentScene();
        WAIT_COMPARE(ListedAlarms(notices, 0), 1);
        if (input1On) {
            QVERIFY(sim.Alarm(QStringLiteral("gate"), QStringLiteral("input"), 1, true));
            WAIT_COMPARE(ListedAlarms(notices, 0), 2);
        }
        // Larch's device tells what is on once its alarm channel is set up, inside the adapter's login: three
        // returns, each of whose reports must reach the program as the carry of the input, never as a new start.
        const int outages = larch && !endedWhileAway ? 3 : 1;
        for (int outage = 0; outage < outages; ++outage) {
            if (outage > 0)
                WAIT_VERIFY2(Blinking(Spot(yard, 0, 0)),
                             "the input still on is not shown after the return");
            QVERIFY(sim.Away(QStringLiteral("gate")));
            WAIT_VERIFY(!Blinking(Spot(yard, 0, 0)));
            WAIT_VERIFY(dm->GetLoginState(kGate) == 3);
            if (endedWhileAway)
                QVERIFY(sim.Alarm(QStringLiteral("gate"), QStringLiteral("input"), 0, false));
            QVERIFY(sim.ClearJournal(QStringLiteral("gate")));
            QVERIFY(sim.Back(QStringLiteral("gate")));
            QVERIFY(WaitForSubscription(sim));
        }

        if (endedWhileAway) {
            QVERIFY(sim.Alarm(QStringLiteral("gate"), QStringLiteral("input"), 0, true));
            WAIT_VERIFY2(ListedAlarms(notices, 0) == 2,
                         "the input on again after the return is not listed");
            WAIT_VERIFY(Blinking(Spot(yard, 0, 0)));
        } else {
            WAIT_VERIFY2(Blinking(Spot(yard, 0, 0)), "the input still on is not shown after the return");
            if (input1On)
                QVERIFY(sim.Alarm(QStringLiteral("gate"), QStringLiteral("input"), 1, false));
            QVERIFY(sim.Alarm(QStringLiteral("gate"), QStringLiteral("input"), 0, false));
            WAIT_VERIFY(!Blinking(Spot(yard, 0, 0)));
            // The return's starts went through the alarm controller before this end did.
            QCOMPARE(ListedAlarms(notices, 0), input1On ? 2 : 1);
        }

        dm->LockAlarmLink();
        dm->GetAlarmLinkStore()->ClearSources();
        dm->UnlockAlarmLink();
        Close(guard);
    }

    // Motion on the recorder's camera 2, linked to its camera 1 in alarm pane
    // 0 with preset 5, a stay time of 10 s, sound and a snapshot.
    void linkedCameraInItsAlarmPane()
    {
        UseTestClock();
        CDevsimFixture sim;
        QVERIFY2(sim.Start(GateConfig() + QStringLiteral("channel-name = 0 Door\npreset = 0 5\n")),
                 qPrintable(sim.Error()));
        CMainWindowTree tree;
        CMainWidget *w = OpenWindow(sim, tree);
        WindowGuard guard{w};
        CDataManager *dm = CDataManager::GetInstance();
        dm->m_settings.popDialog = true;
        dm->m_settings.popEmap = false;
        const QString pictures = tree.Root() + QStringLiteral("/pictures");
        dm->m_settings.picturePath = pictures;
        CAlarmVideoDlg *dialog = CMainWidget::AlarmVideoDlg();
        QVERIFY(dialog);
        // The window's clock runs with the system's until the test moves it on.
        g_ahead = 0;
        CAlarmVideoDlg::SetClock([] { return QDateTime::currentSecsSinceEpoch() + g_ahead.load(); });
        QStringList sounds;
        CAlarmVideoDlg::SetSoundPlayer([&sounds](const QString &path) { sounds << path; });
        AddLinkage(1, 0, 1, CameraPolicy(10, 5), true);
        QVERIFY(WaitForSubscription(sim));

        QVERIFY(sim.Alarm(QStringLiteral("gate"), QStringLiteral("motion"), 1, true));
        WAIT_VERIFY(dialog->isVisible());
        WAIT_VERIFY(AlarmPane(0).state == 1 && AlarmPane(0).openedAt != 0);
        QCOMPARE(AlarmPane(0).deviceId, kGate);
        QCOMPARE(AlarmPane(0).channel, 0);
        WAIT_COMPARE(dialog->PaneTitle(0), QStringLiteral("Gate:Door"));
        auto *pane = static_cast<QWidget *>(dialog->AlarmGrid()->GetHWND(0));
        WAIT_VERIFY(ShowsPattern(pane));
        QVERIFY(sim.WaitForJournal(QStringLiteral("gate"), QStringLiteral("preset-goto 0 5"), kWait));
        QCOMPARE(sounds.size(), 1);
        QVERIFY(sounds[0].endsWith(QStringLiteral("Resources/sound/alarmsound.wav")));

        // The snapshot asked with the open is taken once the pane's first
        // picture has been decoded.
        QCOMPARE(sim.Journal(QStringLiteral("gate")).filter(QStringLiteral("stream-start 0")).size(), 1);
        const QString snapshot = QLatin1Char('[') + CInitLanguage::Translate(QStringLiteral("Alarm.Motion"))
                                 + QStringLiteral("][Gate_1]");
        auto snapped = [&] {
            for (const QString &name : QDir(pictures).entryList(QDir::Files))
                if (name.startsWith(snapshot))
                    return true;
            return false;
        };
        WAIT_VERIFY2(snapped(), qPrintable(QDir(pictures).entryList(QDir::Files).join(QLatin1Char(' '))));
        QCOMPARE(dialog->LinkJobs().size(), 1);
        sim.Alarm(QStringLiteral("gate"), QStringLiteral("motion"), 1, false);

        // Hidden, the pane still closes once the stay time has passed on the
        // window's clock; the answered close resets the pane's look.
        dialog->hide();
        QTest::qWait(1500);
        QCOMPARE(AlarmPane(0).state, 1);
        QVERIFY(!sim.Journal(QStringLiteral("gate")).contains(QStringLiteral("stream-stop 0 main")));
        g_ahead = 11;
        WAIT_COMPARE(AlarmPane(0).state, 0);
        WAIT_VERIFY(dialog->PaneTitle(0).isEmpty());
        QCOMPARE(dialog->LinkJobs().size(), 0);
        QVERIFY2(sim.WaitForJournal(QStringLiteral("gate"), QStringLiteral("stream-stop 0"), kWait),
                 qPrintable(sim.Journal(QStringLiteral("gate")).join(QLatin1Char('|'))));
        QVERIFY(!dialog->isVisible());

        dm->LockAlarmLink();
        dm->GetAlarmLinkStore()->ClearSources();
        dm->UnlockAlarmLink();
        Close(guard);
    }
};

QTEST_MAIN(TestMainWindowAlarms)
#include "tst_mainwindowalarms.moc"
