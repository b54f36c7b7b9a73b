// The playback window without devices, its pages and answers: rights and pages, record search answers, device
// insertion and deletion, full screen and maximise, and the hand-over of answers from another thread. Requests are
// caught at the controller's poster.
#include "playbackdlgfixture.h"

#include "data/datamanager.h"
#include "playback/devrecordsearchwidget.h"
#include "playback/downloadlist.h"
#include "playback/localrecordsearchwidget.h"
#include "playback/searchresultframe.h"
#include "widgets/mytoolbox.h"
#include "../statewait.h"

#include <panegrid.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <cstring>
#include <thread>

using namespace playbackdlgfixture;

class TestPlaybackSearch : public QObject, public PlaybackDlgFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void rights_data();
    void rights();
    void pageButtonsHideAndChangePage();
    void viewTypeAndDownloadPage();
    void lateAnswerDroppedSilently();
    void failedAnswerQueriesNextChannel();
    void emptyAnswer_data();
    void emptyAnswer();
    void fourChannelsShowTheFirst();
    void insertDeviceGoesToItsPanel();
    void deleteDeviceClosesItsPanes();
    void fullScreenAndMaximise();
    void answersFromAnotherThread();
};

void TestPlaybackSearch::initTestCase()
{
    InitTestCase();
}

void TestPlaybackSearch::cleanupTestCase()
{
    CleanupTestCase();
}

void TestPlaybackSearch::init()
{
    Init();
}

// ---- Rights and pages ----

void TestPlaybackSearch::rights_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("power");
    QTest::addColumn<QList<bool>>("shown"); // PlayBack, PersonnelManage, DevManage, BusinessManage
    QTest::newRow("administrator") << "admin" << 0 << QList<bool>{true, true, true, true};
    QTest::newRow("no rights") << "op" << 0 << QList<bool>{false, false, false, false};
    QTest::newRow("playback") << "op" << (1 << 1) << QList<bool>{true, false, false, false};
    QTest::newRow("device management") << "op" << (1 << 4) << QList<bool>{false, false, true, false};
    QTest::newRow("monitor plan") << "op" << (1 << 0) << QList<bool>{false, false, false, true};
    QTest::newRow("backup") << "op" << (1 << 3) << QList<bool>{false, false, false, true};
    QTest::newRow("alarm linkage") << "op" << (1 << 6) << QList<bool>{false, false, false, true};
    QTest::newRow("e-map") << "op" << (1 << 7) << QList<bool>{false, false, false, true};
    QTest::newRow("other rights only") << "op" << ((1 << 2) | (1 << 5)) << QList<bool>{false, false, false, false};
}

void TestPlaybackSearch::rights()
{
    QFETCH(QString, user);
    QFETCH(int, power);
    QFETCH(QList<bool>, shown);
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_userName = user;
    dm->GetCurrentUserInfo()->UserPower = power;
    {
        CPlayBackDlg dlg;
        const char *names[] = {"tabpage_PlayBack", "tabpage_PersonnelManage", "tabpage_DevManage",
                               "tabpage_BusinessManage"};
        for (int i = 0; i < 4; ++i) {
            auto *button = dlg.findChild<QToolButton *>(names[i]);
            QVERIFY(button);
            QVERIFY2(button->isVisibleTo(&dlg) == shown[i], names[i]);
        }
        QVERIFY(dlg.findChild<QToolButton *>("tabpage_Monitor")->isVisibleTo(&dlg));
        QVERIFY(dlg.findChild<QToolButton *>("tabpage_SystemManage")->isVisibleTo(&dlg));
    }
    dm->m_userName = "admin";
    dm->GetCurrentUserInfo()->UserPower = 0;
    AttachPanes();
}

void TestPlaybackSearch::pageButtonsHideAndChangePage()
{
    QSignalSpy pages(m_dlg.get(), &CPlayBackDlg::sig_changeMainPage);
    m_dlg->ShowAtGeometry(QRect(10, 10, 1024, 768), false);
    QVERIFY(m_dlg->isVisible());
    m_dlg->slot_ShowSearchResult();
    QVERIFY(m_dlg->ResultFrame()->isVisible());
    auto *playback = m_dlg->findChild<QToolButton *>("tabpage_PlayBack");
    playback->click();
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(pages.size(), 0);
    m_dlg->findChild<QToolButton *>("tabpage_DevManage")->click();
    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages[0][0].toInt(), 3);
    QVERIFY(!m_dlg->ResultFrame()->isVisible());
    QVERIFY(playback->isChecked());
}

void TestPlaybackSearch::viewTypeAndDownloadPage()
{
    CPaneGrid *grid = m_dlg->PaneGrid();
    auto *timeLine = grid->findChild<QWidget *>("m_timerTypeWidget");
    QVERIFY(timeLine);
    const auto timeLineShown = [&] { return !timeLine->isHidden(); };
    // Idle pane on the device page: time line.
    m_dlg->ToolBox()->setCurrentItem(0);
    QVERIFY(timeLineShown());
    // A pane playing a device file: file view; by time: time line; a local file: file view.
    FilePane(0, 1, 0, 1);
    m_dlg->slot_onActiveWnd(0);
    QVERIFY(!timeLineShown());
    ResetPanes();
    TimePane(0, 1, 0, quint32(Day().addSecs(3600).toSecsSinceEpoch()));
    m_dlg->slot_onActiveWnd(0);
    QVERIFY(timeLineShown());
    Pane(0)->state = 3;
    Pane(0)->byTime = 0;
    m_dlg->slot_onActiveWnd(0);
    QVERIFY(!timeLineShown());
    if (m_dlg->LocalSearch()) {
        // An idle pane on the local page: file view.
        ResetPanes();
        m_dlg->ToolBox()->setCurrentItem(1);
        QVERIFY(!timeLineShown());
    }
    // The download page replaces the panes; they keep playing.
    FilePane(1, 1, 0, 1);
    const int downloadPage = m_dlg->ToolBox()->count() - 1;
    m_dlg->ToolBox()->setCurrentItem(downloadPage);
    if (m_dlg->DownloadList()) {
        QCOMPARE(m_dlg->DisplayContent(), static_cast<QWidget *>(m_dlg->DownloadList()));
        QVERIFY(grid->isHidden());
    }
    QCOMPARE(Pane(1)->state, 2);
    QVERIFY(Posted(404).isEmpty());
    m_dlg->ToolBox()->setCurrentItem(0);
    QCOMPARE(m_dlg->DisplayContent(), static_cast<QWidget *>(grid));
    QVERIFY(!grid->isHidden());
}

// ---- Record search answers ----

void TestPlaybackSearch::lateAnswerDroppedSilently()
{
    RecordQuery q;
    std::memset(&q, 0, sizeof q);
    q.nTag = 1;
    CPlaybackSessionRegistry::GetInstance()->SetQuery(4242, &q);
    QSignalSpy enabled(m_dlg->DevSearch(), &CDevRecordSearchWidget::sig_EnableSearch);
    QSignalSpy rows(m_dlg.get(), &CPlayBackDlg::sig_ShowDevRecords);
    Answer(4242, {Row(1, 0, 0, 100, 200)});
    QVERIFY(Tips().isEmpty());
    QCOMPARE(rows.size(), 0);
    QCOMPARE(enabled.size(), 1);
    QCOMPARE(enabled[0][0].toBool(), true);
    QVERIFY(Posted(402).isEmpty());
    RecordQuery out;
    QCOMPARE(CPlaybackSessionRegistry::GetInstance()->GetQuery(4242, &out), -1);
    VG_Record_Result_Info set;
    QCOMPARE(CPlaybackSessionRegistry::GetInstance()->GetQueryResult(4242, &set), -1);
}

void TestPlaybackSearch::failedAnswerQueriesNextChannel()
{
    const QList<int> keys = Search({0, 1});
    QCOMPARE(keys.size(), 1);
    Answer(keys[0], {}, -1);
    QCOMPARE(Tips().size(), 1);
    QCOMPARE(Tips()[0].text, T("Tip.Query Failed"));
    QCOMPARE(Tips()[0].title, T("System.Prompt"));
    RecordQuery out;
    QCOMPARE(CPlaybackSessionRegistry::GetInstance()->GetQuery(keys[0], &out), -1);
    const QList<MdlMessage> posted = Posted(402);
    QCOMPARE(posted.size(), 2);
    QVERIFY(CPlaybackSessionRegistry::GetInstance()->GetQuery(posted[1].param[0], &out) == 0);
    QCOMPARE(out.nChannel, 1);
    Answer(posted[1].param[0], {Row(1, 1, 0, 100, 200)});
}

void TestPlaybackSearch::emptyAnswer_data()
{
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("tip");
    QTest::newRow("records") << false << "Tip.No record";
    QTest::newRow("pictures") << true << "Tip.No Picture";
}

void TestPlaybackSearch::emptyAnswer()
{
    QFETCH(bool, picture);
    QFETCH(QString, tip);
    const qint64 day = Day().toSecsSinceEpoch();
    // A first search paints the bar; an empty one clears list and bar.
    QList<int> keys = Search({0});
    Answer(keys[0], {Row(1, 0, 1, day + 100, day + 200)});
    QCOMPARE(m_dlg->TimeBar()[150], kRed);
    QSignalSpy cleared(m_dlg.get(), &CPlayBackDlg::sig_ClearSearchResult);
    keys = Search({0}, picture);
    Answer(keys[0], {});
    QCOMPARE(cleared.size(), 1);
    QCOMPARE(Tips().size(), 1);
    QCOMPARE(Tips()[0].text, CInitLanguage::Translate(tip));
    QCOMPARE(m_dlg->TimeBar()[150], kGrey);
    // Query and empty set stay for a later switch of channels.
    RecordQuery out;
    QCOMPARE(CPlaybackSessionRegistry::GetInstance()->GetQuery(keys[0], &out), 0);
}

void TestPlaybackSearch::fourChannelsShowTheFirst()
{
    const qint64 day = Day().toSecsSinceEpoch();
    QSignalSpy rows(m_dlg.get(), &CPlayBackDlg::sig_ShowDevRecords);
    QSignalSpy cleared(m_dlg.get(), &CPlayBackDlg::sig_ClearSearchResult);
    QList<int> keys = Search({0, 1, 2, 3});
    QCOMPARE(keys.size(), 1);
    for (int channel = 0; channel < 4; ++channel) {
        const QList<MdlMessage> posted = Posted(402);
        QCOMPARE(posted.size(), channel + 1);
        // Channel 2 has nothing: the first channel's list and bar stay.
        if (channel == 2)
            Answer(posted.last().param[0], {});
        else
            Answer(posted.last().param[0], {Row(1, channel, channel, day + 100 * (channel + 1), day + 1000)});
    }
    QCOMPARE(rows.size(), 1);
    const VG_Record_Result_Info shown = rows[0][0].value<VG_Record_Result_Info>();
    QCOMPARE(shown.TotalCount, 1);
    QCOMPARE(int(shown.Row(0)->byChannel), 0);
    QCOMPARE(cleared.size(), 0);
    QCOMPARE(m_dlg->TimeBar()[150], kGreen);
    QCOMPARE(Tips().size(), 1); // channel 2's "no record"
    QCOMPARE(Posted(402).size(), 4);
}

// ---- Device insertion and deletion ----

namespace {

bool TreeHasDevice(QWidget *panel, int deviceId)
{
    auto *tree = panel->findChild<QTreeWidget *>();
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, 35).toInt() == 1 && (*it)->data(0, 33).toInt() == deviceId)
            return true;
    return false;
}

}  // namespace

void TestPlaybackSearch::insertDeviceGoesToItsPanel()
{
    QWidget *local = m_dlg->LocalSearch();
    QVERIFY(TreeHasDevice(local, 2));
    m_dlg->slot_DelGroupDev(2, 0, 2); // the local panel only
    QVERIFY(!TreeHasDevice(local, 2));
    m_dlg->slot_InsertDev(2, 1);
    QVERIFY(TreeHasDevice(local, 2));
    QVERIFY(TreeHasDevice(m_dlg->DevSearch(), 2));
}

void TestPlaybackSearch::deleteDeviceClosesItsPanes()
{
    const int key0 = FilePane(0, 1, 0, 1);
    TimePane(1, 2, 0, quint32(Day().addSecs(7200).toSecsSinceEpoch()));
    Pane(2)->state = 3; // a local file of device 1
    Pane(2)->deviceId = 1;
    m_dlg->slot_DelGroupDev(1, 0, 1);
    QCOMPARE(Posted(404).size(), 1);
    QCOMPARE(Posted(404)[0].param[0], key0);
    QCOMPARE(Pane(0)->state, 0);
    QCOMPARE(Pane(1)->state, 2);
    QCOMPARE(Pane(2)->state, 3);
    m_dlg->DevSearch()->AddDevice(1);

    // During a synchronised playback every pane closes.
    ResetPanes();
    QList<TimePlaybackInfo> list;
    for (int i = 0; i < 2; ++i) {
        TimePlaybackInfo e;
        e.DevID = i == 0 ? 1 : 2;
        e.WndNo = i;
        e.PlayEnd = quint32(Day().addSecs(7200).toSecsSinceEpoch());
        list.append(e);
    }
    CPlaybackHandle::GetInstance()->PlayByTimeList(list);
    QVERIFY(CPlaybackHandle::GetInstance()->IsSynchronised());
    m_dlg->slot_DelGroupDev(2, 0, 1);
    QCOMPARE(Pane(0)->state, 0);
    QCOMPARE(Pane(1)->state, 0);
    QVERIFY(!CPlaybackHandle::GetInstance()->IsSynchronised());
    m_dlg->DevSearch()->AddDevice(2);
}

// ---- Placement ----

void TestPlaybackSearch::fullScreenAndMaximise()
{
    CAppContext *app = CAppContext::GetInstance();
    m_dlg->ShowAtGeometry(QRect(20, 20, 800, 600), false);
    auto *left = m_dlg->findChild<QWidget *>("left");
    auto *top = m_dlg->findChild<QWidget *>("topWiget");
    const auto move = [this](QPoint at) {
        QMouseEvent e(QEvent::MouseMove, at, m_dlg->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_dlg.get(), &e);
    };
    for (int side = 0; side < 2; ++side) {
        app->m_leftRight = side;
        m_dlg->SetFullScreen(true);
        QVERIFY(m_dlg->IsFullScreen());
        QVERIFY(left->isHidden());
        QCOMPARE(m_dlg->findChild<QToolButton *>("tabpage_fullScreen")->text(), T("Tab.ExitFullScreen"));
        // The wrong edge shows nothing; within 3 pixels of the panel's edge shows it.
        move(QPoint(side == 0 ? m_dlg->width() - 2 : 1, 200));
        QVERIFY(left->isHidden());
        move(QPoint(side == 0 ? 5 : m_dlg->width() - 5, 200));
        QVERIFY(left->isHidden());
        move(QPoint(side == 0 ? 2 : m_dlg->width() - 2, 200));
        QVERIFY(!left->isHidden());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(left, &leave);
        QVERIFY(left->isHidden());
        QCoreApplication::sendEvent(top, &leave);
        QVERIFY(top->isHidden());
        move(QPoint(300, 1));
        QVERIFY(!top->isHidden());
        m_dlg->SetFullScreen(false);
        QVERIFY(!left->isHidden());
        QVERIFY(!top->isHidden());
        QCOMPARE(m_dlg->findChild<QToolButton *>("tabpage_fullScreen")->text(), T("Tab.FullScreen"));
    }
    app->m_leftRight = 0;

    // Maximise fills the available area and restores the rectangle before.
    m_dlg->setGeometry(QRect(20, 20, 800, 600));
    const QRect before = m_dlg->geometry();
    m_dlg->on_maxBtn_clicked(true);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(m_dlg->geometry().topLeft(), available.topLeft());
    QVERIFY(m_dlg->width() >= available.width() && m_dlg->height() >= available.height());
    m_dlg->on_maxBtn_clicked(false);
    QCOMPARE(m_dlg->geometry(), before);
    m_dlg->SetMaxBtnChecked(true);
    QVERIFY(m_dlg->findChild<QToolButton *>("maxBtn")->isChecked());
    m_dlg->SetMaxBtnChecked(false);
    m_dlg->hide();
}

// ---- Threads ----

void TestPlaybackSearch::answersFromAnotherThread()
{
    const int key = FilePane(0, 1, 0, 2);
    Pane(0)->speed = 2048;
    QList<int> keys = Search({1});
    QSignalSpy poses(m_dlg.get(), &CPlayBackDlg::sig_wndPose);
    QSignalSpy rows(m_dlg.get(), &CPlayBackDlg::sig_ShowDevRecords);
    const VG_Record_Result_Info set = Set({Row(1, 1, 0, 100, 200)});
    CPlaybackSessionRegistry::GetInstance()->SetQueryResult(keys[0], &set);
    MdlMessage seek = Request(406, key);
    seek.param[8] = 0;
    seek.param[3] = -1;
    // The result loop: a search answer, a seek answer, progress to the end of the first file, a password error.
    std::thread loop([&] {
        const MdlMessage query = Request(402, keys[0]);
        m_dlg->OnCommandResult(query, Response(query, 0));
        m_dlg->OnCommandResult(seek, Response(seek, 0));
        m_dlg->OnPlaybackNotify(Note(3, 0, key, 300));
        m_dlg->OnPlaybackNotify(Note(3, 0, key, 10000));
        m_dlg->OnDecodePasswordError(0, QStringLiteral("password"));
    });
    loop.join();
    // Nothing has been done on the result loop's thread: the GUI thread does it, in order.
    QCOMPARE(Pane(0)->speed, 2048);
    WAIT_COMPARE(Posted(403).size(), 1);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(Pane(0)->speed, 1024);
    QCOMPARE(poses.size(), 2);
    Series_Play_Info_t info;
    QVERIFY(CPlaybackSessionRegistry::GetInstance()->CopyPlayInfo(key, &info));
    QCOMPARE(info.FileIndex, 1);
    CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(key);
}

QTEST_MAIN(TestPlaybackSearch)
#include "tst_playbacksearch.moc"
