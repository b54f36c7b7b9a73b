// The main window over a program tree of its own: construction against two
// simulated recorders, tabs by rights, page changes, skin rules, a missing
// user folder, and the dispatch of records that the window handles itself.
#include "mainwindowfixture.h"
#include "noticekit.h"
#include "windowguard.h"

#include "alarms/alarmnoticebar.h"
#include "alarms/noticering.h"
#include "core/initlanguage.h"
#include "core/languagemanage.h"
#include "data/playwndinfo.h"
#include "media/decodemanager.h"
#include "devices/devicemanagepage.h"
#include "devices/subremotecfg.h"
#include "devsimfixture.h"
#include "gateandyard.h"
#include "live/rtmonitoroption.h"
#include "hub/commandpost.h"
#include "mainwindow/mainwidget.h"
#include "playback/playbackdlg.h"
#include "../statewait.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Builds a main window over a fresh program tree for each case, drives it with tab clicks, slot
// calls and records pushed into CAppContext, and reads the outcome from signal spies, child
// widgets and the data store. The tree is prepared and the user logged in before the window is
// constructed, since rights, skin and logo are checked on the finished window. Records are handled
// later by the event loop, so the tests wait for a visible effect instead of checking straight
// after the push. Close ends the window and with it the shared context.
const char *const kTabs[] = {"tabpage_Monitor", "tabpage_PlayBack", "tabpage_PersonnelManage",
                             "tabpage_DevManage", "tabpage_BusinessManage", "tabpage_SystemManage"};

// Asks isHidden and not isVisible, because a child of a window that was not shown is never
// visible, even if its tab is allowed. The names come out in the order of kTabs, so the expected
// lists must keep that order too. A tab that is not found counts as not shown.
QStringList VisibleTabs(CMainWidget *w)
{
    QStringList out;
    for (const char *name : kTabs) {
        QToolButton *tab = w->findChild<QToolButton *>(QLatin1String(name));
        if (tab && !tab->isHidden())
            out << QLatin1String(name);
    }
    return out;
}

// Starts from a zeroed record, so a test sets just the fields it is about. The seqId stays 0 until
// AddPending or PostCommand gives a request its number.
MdlMessage Record(int kind, int code)
{
    MdlMessage m = MdlZeroed();
    m.kind = kind;
    m.code = code;
    return m;
}

} // namespace

// Qt Test calls the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The context goes away when a window is closed,
// so no pointer to it or to one of its panes may be kept from one slot to the next.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // When a check in this slot fails, Qt Test runs none of the other tests, so a wrong working
    // folder shows up once here and not as a row of failures further on.
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("ORV3_RUN_DIR"));
        QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
    }

    // Covers a start with rights 0 for the user admin: window geometry first, then both logins at
    // the recorders, then the login line in the notice bar and the notice window, and last the
    // full row of tabs.
    void adminOverTwoDevices()
    {
        CDevsimFixture sim;
        QVERIFY2(sim.Start(GateAndYardConfig()), qPrintable(sim.Error()));
        CMainWindowTree tree;
        tree.Login(QStringLiteral("admin"), 0, GateAndYard(sim));
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        QCOMPARE(w->objectName(), QStringLiteral("CMainWidget"));
        QCOMPARE(w->size(), QSize(1010, 700));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The window is centred in the free screen area but never starts left of it or above it.
        // On an area 1920 wide from 0 it starts at (1920 - 1010) / 2 = 455; on one 800 wide the
        // sum gives -105 and qMax brings it back to 0.
        QCOMPARE(w->pos(), QPoint(qMax(area.left(), area.left() + (area.width() - 1010) / 2),
                                  qMax(area.top(), area.top() + (area.height() - 700) / 2)));
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);

        // The recorders' own journals prove that the logins arrived. They run beside the test, so
        // each gets up to 30 seconds.
        QVERIFY(sim.WaitForJournal(QStringLiteral("gate"), QStringLiteral("login"), 30000));
        QVERIFY(sim.WaitForJournal(QStringLiteral("yard"), QStringLiteral("login"), 30000));

        // The login line reaches the notice bar through sig_InsertOperateInfo; behind a device's line told from
        // another thread it waits for a turn of the loop.
        CAlarmNoticeBar *bar = w->findChild<CAlarmNoticeBar *>(QStringLiteral("m_alarmNoticeBar"));
        QVERIFY(bar);
        const QString expected = QStringLiteral("[admin]") + CInitLanguage::Translate(QStringLiteral("Tip.Login System"));
        const auto found = [bar, &expected] {
            // Searches the whole ring, since lines about the devices may stand before the login
            // line, and skips places that give no item.
            for (int i = 0; i < bar->Ring().Count(); ++i)
                if (const NoticeItem *item = bar->Ring().Item(i))
                    if (QString::fromUtf8(item->text).contains(expected))
                        return true;
            return false;
        };
        WAIT_VERIFY2(found(), qPrintable(expected));
        // In the notice window the same line is no fault: not red, as it is shown and as its category is shown again.
        CAlarmNoticeWidget *notices = w->findChild<CAlarmNoticeWidget *>();
        QVERIFY(notices);
        notices->slot_ChangeBtnSelect(4); // the system notices
        WAIT_COMPARE(NoticeRows(notices, expected), 1);
        QVERIFY2(!NoticeRowRed(notices, expected), qPrintable(expected));

        QCOMPARE(VisibleTabs(w).size(), 6);
        Close(guard);
    }

    // The rights are a bit mask. The rows show 2 opening playback, 16 the device page, and each of
    // 1, 8, 64 and 128 alone the business page, while the live and system pages are there even
    // with 0.
    void tabsByRights_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("rights");
        QTest::addColumn<QStringList>("tabs");
        const QStringList base = {"tabpage_Monitor", "tabpage_SystemManage"};
        QTest::newRow("none") << "op" << 0 << base;
        QTest::newRow("playback") << "op" << 2 << QStringList{"tabpage_Monitor", "tabpage_PlayBack", "tabpage_SystemManage"};
        QTest::newRow("devices") << "op" << 16 << QStringList{"tabpage_Monitor", "tabpage_DevManage", "tabpage_SystemManage"};
        for (int r : {1, 8, 64, 128})
            QTest::addRow("business-%d", r) << "op" << r
                                            << QStringList{"tabpage_Monitor", "tabpage_BusinessManage", "tabpage_SystemManage"};
        QTest::newRow("user right alone") << "op" << 32 << base; // user management shows no tab
        // 255 sets all eight bits from 1 to 128, and tabpage_PersonnelManage still stays out of
        // the list.
        QTest::newRow("all rights") << "op" << 255
                                    << QStringList{"tabpage_Monitor", "tabpage_PlayBack", "tabpage_DevManage",
                                                   "tabpage_BusinessManage", "tabpage_SystemManage"};
        // The mask is 0 here and yet all six tabs are expected, so it is the user name that opens
        // them, the personnel page included.
        QTest::newRow("admin") << "admin" << 0
                               << QStringList{"tabpage_Monitor", "tabpage_PlayBack", "tabpage_PersonnelManage",
                                              "tabpage_DevManage", "tabpage_BusinessManage", "tabpage_SystemManage"};
    }

    // The window is built but not shown by this test; VisibleTabs works all the same because it
    // reads the hidden flag of each button.
    void tabsByRights()
    {
        QFETCH(QString, user);
        QFETCH(int, rights);
        QFETCH(QStringList, tabs);
        CMainWindowTree tree;
        tree.Login(user, rights);
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        QCOMPARE(VisibleTabs(w), tabs);
        Close(guard);
    }

    // Changes pages first by clicking tabs and then by number through slot_ChangePage, and checks
    // that page, tab row and side panel agree after each step. Pages are compared by pointer,
    // which shows that a page is kept and brought back, not made anew.
    void pageChanges()
    {
        CMainWindowTree tree;
        tree.Login(QStringLiteral("admin"), 0);
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        // Without this the isVisible checks below would fail, since a widget is visible only when
        // its window is.
        w->show();
        QWidget *option = w->findChild<QWidget *>(QStringLiteral("OptionWidget"));
        QToolButton *monitor = w->findChild<QToolButton *>(QStringLiteral("tabpage_Monitor"));
        QToolButton *devices = w->findChild<QToolButton *>(QStringLiteral("tabpage_DevManage"));
        QVERIFY(option && monitor && devices);
        // A tab is marked in two ways, by its checked state and by a bold font. Both must sit on
        // the current tab and be gone from the five others.
        auto checkOnly = [&](QToolButton *current) {
            for (const char *name : kTabs) {
                QToolButton *tab = w->findChild<QToolButton *>(QLatin1String(name));
                QCOMPARE(tab->isChecked(), tab == current);
                QCOMPARE(tab->font().bold(), tab == current);
            }
        };
        QWidget *live = w->CurrentPage();
        QVERIFY(live);
        checkOnly(monitor);
        QVERIFY(option->isVisible());

        devices->click();
        QWidget *devicePage = w->CurrentPage();
        QVERIFY(devicePage && devicePage != live);
        // The side panel belongs to the live page: it goes when the device page comes and returns
        // with the monitor tab.
        QVERIFY(!option->isVisible());
        QVERIFY(!live->isVisible());
        monitor->click();
        QVERIFY(option->isVisible());
        QCOMPARE(w->CurrentPage(), live);
        QVERIFY(!devicePage->isVisible());
        devices->click();
        QCOMPARE(w->CurrentPage(), devicePage); // the same page returns

        // Setting the texts anew must not disturb the marking of the current tab.
        w->translation(LanguageType());
        checkOnly(devices);
        monitor->click();
        checkOnly(monitor);

        w->slot_ChangePage(3);
        QCOMPARE(w->CurrentTab(), devices);
        checkOnly(devices);
        QWidget *top = w->findChild<QWidget *>(QStringLiteral("topWiget"));
        top->hide();
        // No page has the number 9, so page and tab stay as they were. The call still brings back
        // the top bar that was hidden just before.
        w->slot_ChangePage(9);
        QVERIFY(top->isVisible());
        QCOMPARE(w->CurrentPage(), devicePage);
        checkOnly(devices);

        QWidget *before = w->CurrentPage();
        w->slot_ChangePage(1); // the playback window opens beside; the tabs and the page stay
        QVERIFY(w->PlaybackDlg()->isVisible());
        QCOMPARE(w->CurrentPage(), before);
        checkOnly(devices);
        w->PlaybackDlg()->hide();
        // Page 0 comes last on purpose of the check after the loop: it must lead back to the very
        // live page seen at the start.
        for (int page : {4, 5, 2, 0}) {
            w->slot_ChangePage(page);
            QVERIFY(w->CurrentPage());
            QVERIFY(w->CurrentPage()->isVisible());
        }
        QCOMPARE(w->CurrentPage(), live);
        Close(guard);
    }

    // The four rows cross both sides with both OEM types. The side alone decides whether the
    // centre comes first, but the place of the full screen button changes from 7 to 6 only when
    // the right side and type 1 come together.
    void skin_data()
    {
        QTest::addColumn<int>("leftRight");
        QTest::addColumn<QString>("oem");
        QTest::addColumn<bool>("centreFirst");
        QTest::addColumn<int>("fullScreenAt");
        QTest::newRow("left, default") << 0 << "OEM_Default" << false << 7;
        QTest::newRow("left, type 1") << 0 << "OEM_Brelin" << false << 7;
        QTest::newRow("right, default") << 1 << "OEM_Default" << true << 7;
        QTest::newRow("right, type 1") << 1 << "OEM_Brelin" << true << 6;
    }

    // Skin and user settings are written before the window exists, because the layout order is
    // checked on the window as constructed, with no later call to apply them.
    void skin()
    {
        QFETCH(int, leftRight);
        QFETCH(QString, oem);
        QFETCH(bool, centreFirst);
        QFETCH(int, fullScreenAt);
        CMainWindowTree tree;
        tree.SetSkin(QStringLiteral("MAININTERFACR_SEG"), QStringLiteral("leftright"), QString::number(leftRight));
        tree.SetUserConfig(QStringLiteral("[UIStyle]\nOEMType=%1\n").arg(oem));
        tree.Login(QStringLiteral("admin"), 0);
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        QHBoxLayout *row = w->findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout"));
        QWidget *centre = w->findChild<QWidget *>(QStringLiteral("CenterWidget"));
        QVERIFY(row && centre);
        QCOMPARE(row->indexOf(centre) == 0, centreFirst);
        QHBoxLayout *tabs = w->findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout_3"));
        // indexOf gives -1 for a widget that is not in the layout, so a button that was moved
        // elsewhere fails here as well.
        QCOMPARE(tabs->indexOf(w->findChild<QToolButton *>(QStringLiteral("m_btnFullScreen"))), fullScreenAt);
        Close(guard);
    }

    // One logo size has two effects: the logo widget takes both width and height, 300 by 50, and
    // the top bar takes the height of 50.
    void logoSetsTheTopBar()
    {
        CMainWindowTree tree;
        tree.SetLogo(QSize(300, 50));
        tree.Login(QStringLiteral("admin"), 0);
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        QCOMPARE(w->findChild<QWidget *>(QStringLiteral("TextLogoWidget"))->size(), QSize(300, 50));
        QCOMPARE(w->findChild<QWidget *>(QStringLiteral("m_topWidget"))->height(), 50);
        Close(guard);
    }

    // The user folder is removed after the login and before the window is built. Construction must
    // then still finish, with a message on stderr but without pages or a playback window, and
    // later records and page calls must find nothing to act on.
    void missingUserFolder()
    {
        CMainWindowTree tree(false);
        tree.Login(QStringLiteral("admin"), 0);
        QDir(tree.Root() + QStringLiteral("/User")).removeRecursively();
        // The guard starts empty because the window is made inside the capture, which has to cover
        // the constructor to catch its message.
        WindowGuard guard;
        const QByteArray err = CaptureStderr([&] { guard.w = new CMainWidget(CLanguageManage::GetInstance()); });
        CMainWidget *w = guard.w;
        QVERIFY2(err.contains(CInitLanguage::Translate(QStringLiteral("Tip.Can't find the user!")).toUtf8()),
                 err.constData());
        QVERIFY(!w->CurrentPage());
        QVERIFY(!w->PlaybackDlg());
        // Later records for the absent pages are consumed without effect.
        CAppContext *ctx = CAppContext::GetInstance();
        for (int code : {252, 262, 273, 402}) {
            MdlMessage request = Record(MDL_KIND_REQUEST, code);
            // AddPending writes the request's number, and the answer must carry the same one to be
            // matched. The call therefore comes before the seqId is copied.
            ctx->AddPending(&request);
            MdlMessage response = Record(MDL_KIND_RESPONSE, code);
            response.seqId = request.seqId;
            ctx->PushUiMessage(response);
        }
        for (int code : {7, 9, 15}) {
            MdlMessage note = Record(MDL_KIND_NOTIFY, code);
            ctx->PushUiMessage(note);
        }
        MdlMessage decode = Record(MDL_KIND_NOTIFY, 13);
        // Pane 70 is a playback pane, as those start at 64, so this record is meant for the
        // playback window that was not made.
        decode.param[0] = 70;
        ctx->PushUiMessage(decode);
        // Both counts must come down to 0: the inbox empties as records are taken, and the pending
        // list as the four answers meet their requests.
        WAIT_COMPARE(ctx->UiMessageCount() + ctx->PendingCount(), 0);
        QTest::qWait(50); // queued hand-overs run and find no page
        w->slot_ChangePage(3);
        w->intPageMonitor();
        QVERIFY(!w->CurrentPage());
        Close(guard);
    }

    // Pushes one kind of record after another into the inbox and checks where each ends up. Spies
    // count the signals, and since records are handled in the order they were pushed, a later one
    // that has arrived proves that an earlier one was dealt with.
    void recordsTheWindowHandles()
    {
        CMainWindowTree tree;
        tree.Login(QStringLiteral("admin"), 0, {{11, QStringLiteral("Gate"), QStringLiteral("127.0.0.1"), 1}});
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        CAppContext *ctx = CAppContext::GetInstance();

        // 5: an operation line with +20 = 10, else an alarm line.
        QSignalSpy operations(w, &CMainWidget::sig_InsertOperateInfo);
        QSignalSpy alarms(w, &CMainWidget::sig_InsertAlarmInfo);
        MdlMessage line = Record(MDL_KIND_NOTIFY, 5);
        line.param[1] = 10;
        MdlSetText(line.text1, "[op]added a user");
        ctx->PushUiMessage(line);
        // Gate's refused login is told in the operation lines too, whenever the login thread gets to it.
        auto ours = [&operations] {
            // Counts just the lines with the test's own text, so the result does not depend on
            // when the refused login is told. The numbers returned are the ids under which the
            // context keeps the records.
            QList<int> ids;
            for (const QList<QVariant> &args : operations)
                if (args.value(1).toString() == QStringLiteral("[op]added a user"))
                    ids << args.value(0).toInt();
            return ids;
        };
        WAIT_COMPARE(ours().size(), 1);
        AlarmPoolRecord opEntry;
        QVERIFY(ctx->CopyAlarmRecord(ours().value(0), &opEntry));
        QCOMPARE(int(opEntry.alarmType), 10);
        QCOMPARE(alarms.size(), 0);
        // The same record is used again with its text unchanged. With type 1 in place of 10 it
        // must go out as an alarm, and the count of operation lines with this text must stay at 1.
        line.param[1] = 1;
        line.param[6] = 11;
        line.param[0] = 1;
        ctx->PushUiMessage(line);
        WAIT_COMPARE(alarms.size(), 1);
        AlarmPoolRecord entry;
        QVERIFY(ctx->CopyAlarmRecord(alarms[0][0].toInt(), &entry));
        QCOMPARE(entry.deviceId, 11);
        QCOMPARE(int(entry.channel), 1);
        QCOMPARE(int(entry.alarmType), 1);
        QCOMPARE(ours().size(), 1);

        // 12: the level reaches the volume only for the heard, active pane.
        QSignalSpy volume(w, &CMainWidget::sig_SetAudioVoice);
        CPlayWndInfo *pane = ctx->GetLivePane(5);
        {
            // The pane is filled in under its mutex, so other code that takes the same lock sees
            // either none or all of the four values.
            std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
            pane->state = 1;
            pane->deviceId = 11;
            pane->channel = 1;
            pane->soundOn = 1;
        }
        // The record names device 11 and channel 1, which pane 5 shows, and brings the level 77.
        // Two refusals are tried before the accepted case: first another pane is active, then the
        // right pane is active with its sound off.
        MdlMessage level = Record(MDL_KIND_NOTIFY, 12);
        level.param[6] = 11;
        level.param[0] = 1;
        level.param[1] = 77;
        ctx->m_activeLivePane = 4;
        ctx->PushUiMessage(level);
        ctx->m_activeLivePane = 4;
        MdlMessage marker = line; // a later record shows the level's was dispatched
        ctx->PushUiMessage(marker);
        // A signal that must not come cannot be waited for. The alarm count reaching 2 shows that
        // the level record before it is done, and only then does a volume count of 0 mean
        // something.
        WAIT_COMPARE(alarms.size(), 2);
        QCOMPARE(volume.size(), 0);
        ctx->m_activeLivePane = 5;
        pane->soundOn = 0;
        ctx->PushUiMessage(level);
        ctx->PushUiMessage(marker);
        WAIT_COMPARE(alarms.size(), 3);
        QCOMPARE(volume.size(), 0);
        pane->soundOn = 1;
        // Now the pane is active and its sound is on, so exactly one volume signal is expected for
        // the three level records pushed in all.
        ctx->PushUiMessage(level);
        WAIT_COMPARE(volume.size(), 1);
        QCOMPARE(volume[0][0].toInt(), 77);

        // 13: live panes below 64, playback panes from 64 on.
        QSignalSpy liveMessage(w, &CMainWidget::sig_SetWndMessage);
        QSignalSpy playbackMessage(w, &CMainWidget::sig_PlaybackDecodeError);
        const QString text = CInitLanguage::Translate(QStringLiteral("Tip.Please input right decode password!"));
        MdlMessage decode = Record(MDL_KIND_NOTIFY, 13);
        decode.param[6] = 2; // the play library's "password needed"
        // Damaged data (code 1) shows no password text.
        MdlMessage damaged = decode;
        damaged.param[6] = CDecodeManager::DecodeErrorDamagedData;
        damaged.param[0] = 5;
        // Pushed first, for live pane 5. If it did give a message, that would be the first one in
        // the live spy, where the checks below expect pane 63.
        ctx->PushUiMessage(damaged);
        decode.param[0] = 70;
        ctx->PushUiMessage(decode);
        // 63 is the last live pane and keeps its number. 70 goes to playback as 70 - 64 = 6.
        // Waiting for 63, the last record pushed, makes it certain that the one for 70 was handled
        // before.
        decode.param[0] = 63;
        ctx->PushUiMessage(decode);
        WAIT_COMPARE(liveMessage.size(), 1);
        QCOMPARE(playbackMessage.size(), 1);
        QCOMPARE(playbackMessage[0][0].toInt(), 6);
        QCOMPARE(playbackMessage[0][1].toString(), text);
        QCOMPARE(liveMessage[0][0].toInt(), 63);
        QCOMPARE(liveMessage[0][1].toInt(), 0);
        QCOMPARE(liveMessage[0][2].toString(), text);

        // 8: the device's entry in data.xml is rewritten.
        CDataManager *dm = CDataManager::GetInstance();
        DEVICE_INFO *d = dm->GetDevice(11);
        QVERIFY(d);
        // This changes the stored device in memory. The file must follow when notification 8 with
        // device id 11 is handled, so finding the new name there proves the rewrite.
        DEVICE_INFO::SetText(d->DevName, sizeof d->DevName, "Gate refreshed");
        d->Release();
        ctx->PushUiMessage([] { MdlMessage m = Record(MDL_KIND_NOTIFY, 8); m.param[6] = 11; return m; }());
        const QString dataXml = dm->GetUserFolder() + QStringLiteral("/data.xml");
        // The file is opened afresh at each try, and a try that cannot open it counts as not yet.
        WAIT_VERIFY([&] { QFile f(dataXml); return f.open(QIODevice::ReadOnly) && f.readAll().contains("Gate refreshed"); }());

        // 15 and the PTZ answers reach the side panel; notification 1 reaches
        // it through the device controller.
        CRTMonitorOption *side = w->findChild<CRTMonitorOption *>();
        QVERIFY(side);
        MdlMessage colours = Record(MDL_KIND_NOTIFY, 15);
        colours.param[1] = 42;
        ctx->PushUiMessage(colours);
        MdlMessage ptz = Record(MDL_KIND_REQUEST, 252);
        // The request is entered in the pending list by hand, so no command is posted. The answer
        // takes over its number, by which the side panel's last PTZ result is recognised below.
        ctx->AddPending(&ptz);
        MdlMessage ptzAnswer = Record(MDL_KIND_RESPONSE, 252);
        ptzAnswer.seqId = ptz.seqId;
        ctx->PushUiMessage(ptzAnswer);
        MdlMessage state = Record(MDL_KIND_NOTIFY, 1);
        state.param[6] = 11;
        ctx->PushUiMessage(state);
        QVERIFY(ptz.seqId != 0);
        WAIT_COMPARE(side->LastPtzResult().seqId, ptz.seqId);
        QCOMPARE(side->LastPtzResult().code, 252);
        WAIT_VERIFY(side->Notifications().size() >= 2);
        QCOMPARE(side->Notifications()[0].code, 15); // in inbox order
        QCOMPARE(side->Notifications()[0].param[1], 42);
        QCOMPARE(side->Notifications()[1].code, 1);

        // 262 and 273 before their pages were ever opened: consumed, nothing left pending.
        for (int code : {262, 273, 258, 407}) {
            MdlMessage request = Record(MDL_KIND_REQUEST, code);
            ctx->AddPending(&request);
            MdlMessage response = Record(MDL_KIND_RESPONSE, code);
            response.seqId = request.seqId;
            ctx->PushUiMessage(response);
        }
        WAIT_COMPARE(ctx->PendingCount(), 0);
        Close(guard);
    }

    // Once made, the device pages get their answers and notifications on the
    // GUI thread.
    void devicePagesGetTheirRecords()
    {
        CMainWindowTree tree;
        tree.Login(QStringLiteral("admin"), 0, {{11, QStringLiteral("Gate"), QStringLiteral("127.0.0.1"), 1}});
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        CAppContext *ctx = CAppContext::GetInstance();
        // The page must exist before its records come, and the spy needs the object to attach to.
        // Asking for page 3 makes it.
        w->slot_ChangePage(3);
        CDeviceManagePage *devices = qobject_cast<CDeviceManagePage *>(w->CurrentPage());
        QVERIFY(devices);
        QSignalSpy search(devices, &CDeviceManagePage::sig_searchResult);
        MdlMessage progress = Record(MDL_KIND_NOTIFY, 9);
        progress.result = 1;
        progress.param[0] = 5;
        progress.param[1] = 2;
        ctx->PushUiMessage(progress);
        WAIT_COMPARE(search.size(), 1);
        // The signal's three values are the record's result, param[0] and param[1], in this order.
        QCOMPARE(search[0], QVariantList({1, 5, 2}));

        w->intPageRemoteCfg(11);
        CSubRemoteCfg *remote = qobject_cast<CSubRemoteCfg *>(w->CurrentPage());
        QVERIFY(remote);
        QCOMPARE(remote->DeviceId(), 11L);
        QCOMPARE(w->CurrentTab()->objectName(), QStringLiteral("tabpage_DevManage")); // the tab row stays
        QSignalSpy done(remote, &CSubRemoteCfg::sig_exit);
        for (int code : {262, 263}) {
            MdlMessage request = Record(MDL_KIND_REQUEST, code);
            ctx->AddPending(&request);
            // The page learns which request it is waiting for before the answer is pushed, so the
            // answer cannot come ahead of the number.
            remote->SetPendingId(int(request.seqId));
            MdlMessage response = Record(MDL_KIND_RESPONSE, code);
            response.seqId = request.seqId;
            response.result = code == 262 ? -3 : 0;
            ctx->PushUiMessage(response);
            // The expected count follows from the code: 262 - 261 = 1 exit signal after the first
            // round, 263 - 261 = 2 after the second. The failed answer with -3 ends the wait just
            // as the good one with 0 does, and Result tells them apart.
            WAIT_COMPARE(done.size(), code - 261);
            QCOMPARE(remote->Result(), response.result);
        }
        Close(guard);
    }

    // Takes devices and groups through adding, changing and deleting by the window's own methods.
    // Each gives 0 when done and -1 when refused, and the spies show that a finished edit is
    // announced once. No waiting is needed, since store and signals are checked right after each
    // call.
    void deviceAndGroupEdits()
    {
        CMainWindowTree tree;
        tree.Login(QStringLiteral("admin"), 0, {{11, QStringLiteral("Gate"), QStringLiteral("127.0.0.1"), 1}});
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        CMainWidget *w = guard.w;
        CDataManager *dm = CDataManager::GetInstance();
        QSignalSpy added(w, &CMainWidget::sig_AddDevice);
        QSignalSpy toPlayback(w, &CMainWidget::sig_insertDeviceToPlaybackDlg);
        QSignalSpy updated(w, &CMainWidget::sig_UpdateDevice);
        QSignalSpy deleted(w, &CMainWidget::sig_DelDevice);
        QSignalSpy groupAdded(w, &CMainWidget::sig_AddGroupOrg);
        QSignalSpy groupDeleted(w, &CMainWidget::sig_DelGroupOrg);

        DEVICE_INFO *gate = dm->GetDevice(11);
        DEVICE_INFO copy = *gate;
        gate->Release();
        QCOMPARE(w->AddDevice(copy), -1); // same address and port
        copy.ID = 0;
        DEVICE_INFO::SetText(copy.Adress, sizeof copy.Adress, "127.0.0.2");
        DEVICE_INFO::SetText(copy.DevName, sizeof copy.DevName, "Door");
        QCOMPARE(w->AddDevice(copy), 0);
        // A count of 1 after two calls also shows that the refused one before sent no signal.
        QCOMPARE(added.size(), 1);
        const int door = added[0][0].toInt();
        QVERIFY(door > 0 && door != 11);
        QCOMPARE(toPlayback.size(), 1);
        QCOMPARE(copy.ID, 0); // the caller's record stays as it was

        // AddDevice left the ID in the copy at 0, so the number from the signal is put in by hand;
        // the update finds its device by it.
        copy.ID = door;
        DEVICE_INFO::SetText(copy.DevName, sizeof copy.DevName, "Back door");
        QCOMPARE(w->UpdateDevice(copy), 0);
        QCOMPARE(updated.size(), 1);
        DEVICE_INFO *stored = dm->GetDevice(door);
        QCOMPARE(QByteArray(stored->DevName), QByteArray("Back door"));
        stored->Release();
        DEVICE_INFO::SetText(copy.Adress, sizeof copy.Adress, "127.0.0.1");
        copy.Port = 1;
        QCOMPARE(w->UpdateDevice(copy), -1); // clashes with Gate
        copy.ID = 999;
        QCOMPARE(w->UpdateDevice(copy), -1); // no such device

        GroupEntry yard;
        yard.ParentID = 0;
        yard.SetName("Yard");
        QCOMPARE(w->AddGroup(&yard), 0);
        // Unlike AddDevice, AddGroup writes the new number into the caller's entry.
        QVERIFY(yard.ID > 1);
        QCOMPARE(groupAdded.size(), 1);
        GroupEntry again;
        again.SetName("Yard");
        QCOMPARE(w->AddGroup(&again), -1);

        copy.ID = door;
        w->DeleteDevice(copy);
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(deleted[0][0].toInt(), door);
        QVERIFY(!dm->GetDevice(door));

        GroupEntry north;
        QCOMPARE(dm->GetGroup(1, &north), 0);
        QCOMPARE(w->DeleteGroup(north), 0);
        QCOMPARE(groupDeleted.size(), 1);
        QVERIFY(!dm->GetDevice(11)); // the group's devices went with it
        Close(guard);
    }

    // Checks how PostCommand treats the number of a record: a request gets one, while a
    // notification keeps its 99 and adds nothing to the pending list.
    void postCommandWritesTheId()
    {
        CMainWindowTree tree;
        tree.Login(QStringLiteral("admin"), 0);
        WindowGuard guard{new CMainWidget(CLanguageManage::GetInstance())};
        MdlMessage request = Record(MDL_KIND_REQUEST, 1000);
        QCOMPARE(CMainWidget::PostCommand(request), 0);
        QVERIFY(request.seqId != 0);
        MdlMessage note = Record(MDL_KIND_NOTIFY, 1000);
        note.seqId = 99;
        const int pending = CAppContext::GetInstance()->PendingCount();
        QCOMPARE(CMainWidget::PostCommand(note), 0);
        QCOMPARE(note.seqId, 99u);
        QCOMPARE(CAppContext::GetInstance()->PendingCount(), pending);
        Close(guard);
        // After shut-down a post sends nothing and brings nothing back.
        MdlMessage late = Record(MDL_KIND_REQUEST, 152);
        // 0 comes back although nothing was sent, so the return value does not tell a caller that
        // the command went out. The seqId left at 0 does.
        QCOMPARE(CMainWidget::PostCommand(late), 0);
        QCOMPARE(late.seqId, 0u);
        QVERIFY(!CAppContext::PeekInstance());
    }
};

// The generated main function creates the application object before the tests run. The include
// after it brings in the meta-object code that a Q_OBJECT class declared in a source file needs.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
