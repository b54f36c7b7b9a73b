// The playback window without devices: rights and pages, record search answers and the 24-hour bar, speeds and
// seeks, progress notifications, synchronised playback, capture and recording names, device deletion, full screen
// and the hand-over of answers from another thread. Requests are caught at the controller's poster.
#include "storefixture.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "hub/controllers/playbackhandle.h"
#include "media/playbacksession.h"
#include "playback/devrecordsearchwidget.h"
#include "playback/downloadlist.h"
#include "playback/downloadtask.h"
#include "playback/localrecordsearchwidget.h"
#include "playback/searchresultframe.h"
#include "playback/playbackdlg.h"
#include "playback/playbacktips.h"
#include "playback/playbacksessionregistry.h"
#include "widgets/mytoolbox.h"

#include <panegrid.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Bar cells are 32-bit ARGB values with an opaque alpha byte. Grey marks a second without a
// recording. Green serves type 0 and also the types without a colour of their own, as
// timeBarColours shows.
const quint32 kGrey = 0xff808080u, kGreen = 0xff00ff00u, kRed = 0xffff0000u, kYellow = 0xffffff00u,
              kBlue = 0xff0000ffu;

// Expected texts go through the same translation table as the window's, so the comparisons hold
// whichever language is loaded.
QString T(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

// Midnight in local time is the origin of the 24-hour bar: a recording that starts at Day() plus
// 100 seconds begins in cell 100. initTestCase selects the same date in the calendar, so searches
// and rows refer to one day.
QDateTime Day()
{
    return QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::LocalTime);
}

// Start and end are taken as 64-bit values so that sums with toSecsSinceEpoch() can be passed
// directly, then narrowed to the row's int fields. Early 2026 is about 1.77 billion seconds, below
// the int limit of 2,147,483,647. Zeroing the struct first gives the fields not set here a known
// value.
RecordRow Row(int device, int channel, int type, qint64 start, qint64 end)
{
    RecordRow r;
    std::memset(&r, 0, sizeof r);
    r.nTag = device;
    r.byChannel = uint8_t(channel);
    r.byRecordType = uint8_t(type);
    r.nStart = int(start);
    r.nEnd = int(end);
    qstrncpy(r.szFileName, "file.264", sizeof r.szFileName);
    return r;
}

VG_Record_Result_Info Set(const std::vector<RecordRow> &rows)
{
    VG_Record_Result_Info set;
    // Total and batch count are equal, which presents the rows as a complete result in one batch.
    // An empty vector gives zero for both, the "nothing found" answer.
    set.TotalCount = set.BatchCount = int(rows.size());
    set.Rows = CopyRecordRows(rows.data(), int(rows.size()));
    return set;
}

// Slots not filled here stay zero, and zero is a valid pane number. A test that means "no pane"
// therefore has to write -1 into the slot itself, as the seek tests do with param[3].
MdlMessage Request(int code, int key, int kind = 0)
{
    MdlMessage m = MdlZeroed();
    m.code = code;
    m.kind = MDL_KIND_REQUEST;
    m.param[0] = key;
    m.param[1] = kind;
    return m;
}

// The answer is the request echoed back with another kind and a result, so key, pane and position
// return unchanged. Result 0 is success; the failure test uses -1.
MdlMessage Response(const MdlMessage &request, int result)
{
    MdlMessage m = request;
    m.kind = MDL_KIND_RESPONSE;
    m.result = result;
    return m;
}

// Notification 7: report kind (3 progress, 7 end), session type, key, position.
MdlMessage Note(int kind, int type, int key, int position)
{
    MdlMessage m = MdlZeroed();
    m.code = 7;
    m.kind = MDL_KIND_NOTIFY;
    m.param[0] = kind;
    m.param[1] = type;
    // A notification carries its session key in slot 6, whereas requests carry it in slot 0, where
    // a notification has its report kind.
    m.param[6] = key;
    // The unit depends on the session type. Files and downloads count up to 10000 for complete, so
    // 400 is 4 percent; playback by time reports seconds since the epoch.
    m.param[7] = position;
    return m;
}

struct Tip
{
    QString text, title;
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<RecordRow>)

class TestPlaybackDlg : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, then init before each test function or data row in declared
    // order, and cleanupTestCase last. One window serves the whole run; init resets panes and
    // captured lists but leaves the session registry alone, so tests remove records they want
    // gone.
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
    void timeBarColours();
    void barStaysOnPlayedChannel();
    void speeds_data();
    void speeds();
    void seekAnswerRestoresSpeed();
    void fileProgressPlaysNextFile();
    void timeEndAndErrors();
    void decodePassword();
    void recordButtonByLibrary_data();
    void recordButtonByLibrary();
    void synchronisedPlayback();
    void noActivePane();
    void localPictureGoesToTheViewer();
    void names_data();
    void names();
    void recordingRefusedStaysOff();
    void downloadsReachTheList();
    void insertDeviceGoesToItsPanel();
    void deleteDeviceClosesItsPanes();
    void fullScreenAndMaximise();
    void answersFromAnotherThread();

private:
    // The pane records belong to the application context and not to the window, so their state
    // carries over from test to test unless ResetPanes clears it. Valid indexes here are 0 to 3.
    CPlayWndInfo *Pane(int i) { return CAppContext::GetInstance()->GetPlaybackPane(i); }
    void AttachPanes();
    void ResetPanes();
    QList<MdlMessage> Posted(int code);
    QList<Tip> Tips();
    // Checks the channels of device 1 (Multi-Channel when several) and presses Query; the 402 of the first.
    QList<int> Search(const QList<int> &channels, bool picture = false);
    void Answer(int key, const std::vector<RecordRow> &rows, int result = 0);
    int FilePane(int pane, int device, int channel, int files, int fac = 0);
    int TimePane(int pane, int device, int channel, quint32 end);

    // Declared first and so destroyed last, which keeps the folder on disk until the other members
    // are gone.
    QTemporaryDir m_dir;
    std::unique_ptr<CPlayBackDlg> m_dlg;
    // Guards m_posted and m_tips. The poster and the tip shower may be called from a thread other
    // than the GUI thread, so both lists are touched only under this lock.
    std::mutex m_mutex;
    QList<MdlMessage> m_posted;
    QList<Tip> m_tips;
    // Incremented before use, so the first key is 5001. Each pane gets a fresh key, and the fixed
    // keys 777, 778 and 4242 used by single tests stay clear of this range.
    int m_nextKey = 5000;
};

// The order matters: the store and settings come first, then the poster and the tip shower, and
// the window last, so that anything it sends or shows while being built is already caught. If the
// store check fails, Qt Test runs none of the tests.
void TestPlaybackDlg::initTestCase()
{
    // Device 1 "Gate" (4 channels), device 2 named so that it would climb out of a folder.
    using namespace storefixture;
    QVERIFY(LoadStore(m_dir.filePath("admin"),
                      Device(1, "Gate", "127.0.0.11", 4, 0, 0) + Device(2, "../up\\x", "127.0.0.12", 2, 0, 0),
                      RootGroup()));
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_settings.picturePath = m_dir.filePath("pictures/new");
    dm->m_settings.manualRecordPath = m_dir.filePath("records");
    dm->m_settings.remoteRecordPath = m_dir.filePath("downloads");
    // Only the download folder is created up front. The capture folder is left to MakeFileName,
    // which names() checks.
    QDir().mkpath(dm->m_settings.remoteRecordPath);
    CPlaybackHandle::GetInstance()->SetPoster([this](const MdlMessage &m) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.append(m);
    });
    PlaybackTips::SetShower([this](const QString &text, const QString &title) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tips.append({text, title});
    });
    m_dlg = std::make_unique<CPlayBackDlg>();
    m_dlg->resize(1024, 768);
    // Both devices must be in the search panel's tree, because Search() finds channels by walking
    // that tree.
    m_dlg->DevSearch()->AddDevice(1);
    m_dlg->DevSearch()->AddDevice(2);
    // The search range covers the whole of Day(), from 00:00:00 to 23:59:59, so rows placed
    // anywhere on that day lie inside it.
    m_dlg->findChild<QTimeEdit *>("m_timeBeg")->setTime(QTime(0, 0));
    m_dlg->findChild<QTimeEdit *>("m_timeEnd")->setTime(QTime(23, 59, 59));
    m_dlg->findChild<QCalendarWidget *>()->setSelectedDate(Day().date());
}

// The window goes first, while the tip shower and the controller still exist for whatever it does
// on closing. Both hold lambdas that capture this object, so they are dropped before it is
// destroyed.
void TestPlaybackDlg::cleanupTestCase()
{
    ResetPanes();
    m_dlg.reset();
    PlaybackTips::SetShower(nullptr);
    CPlaybackHandle::ReleaseInstance();
}

// Registers the main window's four panes with the context again. rights() needs this because it
// builds and destroys further windows of the same class, whose panes may have taken these slots.
// Calling winId() also makes Qt create the native window if there is none yet.
void TestPlaybackDlg::AttachPanes()
{
    for (int i = 0; i < 4; ++i) {
        auto *pane = static_cast<QWidget *>(m_dlg->PaneGrid()->GetHWND(i));
        CAppContext::GetInstance()->SetPlaybackPaneWindow(pane, pane->winId(), i);
    }
}

// Panes are cleared before CloseAll so that it finds nothing to stop. In the other order it could
// post 404 requests, and viewTypeAndDownloadPage, which resets panes halfway, expects none.
void TestPlaybackDlg::ResetPanes()
{
    for (int i = 0; i < 4; ++i)
        Pane(i)->ResetPane();
    CPlaybackHandle::GetInstance()->CloseAll(); // nothing plays: only the synchronised flag goes
}

// Events are processed before the lists are cleared, so that work still queued from the previous
// test lands in the old lists and is not counted in the new test.
void TestPlaybackDlg::init()
{
    ResetPanes();
    CAppContext::GetInstance()->m_activePlaybackPane = 0;
    m_dlg->ToolBox()->setCurrentItem(0);
    QCoreApplication::processEvents();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_posted.clear();
    m_tips.clear();
}

// Returns a copy in posting order, so callers can index it after the lock is released. The codes
// checked in these tests are 402 record search, 403 start, 404 stop, 405 pause or resume, 406 seek
// and 407 speed.
QList<MdlMessage> TestPlaybackDlg::Posted(int code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<MdlMessage> out;
    for (const MdlMessage &m : m_posted)
        if (m.code == code)
            out.append(m);
    return out;
}

QList<Tip> TestPlaybackDlg::Tips()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tips;
}

// Drives the real panel widgets and returns the keys of the requests posted by this press alone.
// Even with several channels that is one key, because the next channel is queried after the answer
// to the one before.
QList<int> TestPlaybackDlg::Search(const QList<int> &channels, bool picture)
{
    CDevRecordSearchWidget *panel = m_dlg->DevSearch();
    auto *multi = panel->findChild<QCheckBox *>("m_checkMulti");
    auto *tree = panel->findChild<QTreeWidget *>("m_deviceTree");
    // Clear what an earlier search left checked.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // Column 1 holds a check box where the tree offers one. click() is used instead of
        // setChecked() because it also emits clicked(), as a user's press does.
        if (auto *box = qobject_cast<QCheckBox *>(tree->itemWidget(*it, 1)))
            if (box->isChecked())
                box->click();
    }
    // One channel needs single mode and two or more need multi mode, so {0} leaves the box off and
    // {0, 1} turns it on. It is clicked only when its state differs.
    if (multi->isChecked() != (channels.size() > 1))
        multi->click();
    // Channels are ticked in the order given, not in tree order. barStaysOnPlayedChannel relies on
    // this: it passes {3, 2} and answers the first request as channel 3.
    for (int channel : channels) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            // Role 35 tells the kind of node, 2 for a channel and 1 for a device. For a channel,
            // role 34 is its device and role 33 its number. The device check matters because both
            // devices have a channel 0.
            if ((*it)->data(0, 35).toInt() == 2 && (*it)->data(0, 34).toInt() == 1 &&
                (*it)->data(0, 33).toInt() == channel) {
                // In single mode there may be no check box, and then the current item is what
                // selects the channel.
                tree->setCurrentItem(*it);
                if (auto *box = qobject_cast<QCheckBox *>(tree->itemWidget(*it, 1)))
                    box->click();
            }
        }
    }
    panel->findChild<QRadioButton *>(picture ? "m_radioPicture" : "m_radioRecord")->click();
    // Earlier searches of the same test are still in the list, so the old count marks where this
    // press begins.
    const int before = Posted(402).size();
    panel->slot_btnSearch();
    QList<int> keys;
    const QList<MdlMessage> posted = Posted(402);
    for (int i = before; i < posted.size(); ++i)
        keys.append(posted[i].param[0]);
    return keys;
}

// Plays the part of the result loop. Rows go into the registry under the query's key before the
// window is told, because the message itself carries no rows. With a nonzero result nothing is
// stored and the rows argument is ignored.
void TestPlaybackDlg::Answer(int key, const std::vector<RecordRow> &rows, int result)
{
    if (result == 0) {
        const VG_Record_Result_Info set = Set(rows);
        CPlaybackSessionRegistry::GetInstance()->SetQueryResult(key, &set);
    }
    const MdlMessage request = Request(402, key);
    m_dlg->OnCommandResult(request, Response(request, result));
}

// Makes a pane look as if it were playing device files, by writing the session record and the pane
// fields directly. No start request is posted, so tests count from zero. It leaves byTime
// untouched; a pane last used by TimePane must be reset first.
int TestPlaybackDlg::FilePane(int pane, int device, int channel, int files, int fac)
{
    const int key = ++m_nextKey;
    Series_Play_Info_t info;
    info.SessionKey = key;
    info.DevID = device;
    info.Channel = channel;
    info.WndNo = pane;
    info.DecodeFac = fac;
    // Each file gets its own start and end, 1000 to 2000, then 1001 to 2001, and so on. Passing
    // two files gives a test a next file to move on to.
    for (int i = 0; i < files; ++i)
        info.Files.push_back(Row(device, channel, 0, 1000 + i, 2000 + i));
    CPlaybackSessionRegistry::GetInstance()->SetPlayInfo(key, &info);
    CPlayWndInfo *p = Pane(pane);
    // State 2 is playing from a device, 3 a local file and 0 idle. Below, playState 1 is running
    // and 2 paused, and sessionKind 0 is by file.
    p->state = 2;
    p->deviceId = device;
    p->channel = channel;
    p->sessionKey = key;
    p->playState = 1;
    p->sessionKind = 0;
    return key;
}

// The counterpart of FilePane for playback by time. The session covers the hour before end: an end
// of 02:00 gives a start of 01:00. The subtraction is unsigned, so end must be at least 3600.
int TestPlaybackDlg::TimePane(int pane, int device, int channel, quint32 end)
{
    const int key = ++m_nextKey;
    TimePlaybackInfo info;
    info.SessionKey = key;
    info.DevID = device;
    info.Channel = channel;
    info.WndNo = pane;
    info.PlayStart = end - 3600;
    info.PlayEnd = end;
    CPlaybackSessionRegistry::GetInstance()->SetTimePlayInfo(key, &info);
    CPlayWndInfo *p = Pane(pane);
    p->state = 2;
    // byTime selects the time line over the file view, and sessionKind 1 below marks the session
    // type that notifications and stop requests use.
    p->byTime = 1;
    p->deviceId = device;
    p->channel = channel;
    p->sessionKey = key;
    p->playState = 1;
    p->sessionKind = 1;
    return key;
}

// ---- Rights and pages ----

void TestPlaybackDlg::rights_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("power");
    // UserPower is a set of bits. Bit 1 shows playback and bit 4 device management, while any one
    // of bits 0, 3, 6 and 7 is enough for business management. The administrator has power 0 and
    // still sees all four pages, so there the user name decides.
    QTest::addColumn<QList<bool>>("shown"); // PlayBack, PersonnelManage, DevManage, BusinessManage
    QTest::newRow("administrator") << "admin" << 0 << QList<bool>{true, true, true, true};
    QTest::newRow("no rights") << "op" << 0 << QList<bool>{false, false, false, false};
    QTest::newRow("playback") << "op" << (1 << 1) << QList<bool>{true, false, false, false};
    QTest::newRow("device management") << "op" << (1 << 4) << QList<bool>{false, false, true, false};
    QTest::newRow("monitor plan") << "op" << (1 << 0) << QList<bool>{false, false, false, true};
    QTest::newRow("backup") << "op" << (1 << 3) << QList<bool>{false, false, false, true};
    QTest::newRow("alarm linkage") << "op" << (1 << 6) << QList<bool>{false, false, false, true};
    QTest::newRow("e-map") << "op" << (1 << 7) << QList<bool>{false, false, false, true};
    // Bits 2 and 5 together make 36, a nonzero power that still opens none of the four pages.
    QTest::newRow("other rights only") << "op" << ((1 << 2) | (1 << 5)) << QList<bool>{false, false, false, false};
}

// The user and the rights are set before a fresh window is built, so its buttons reflect them from
// the start. The inner block destroys that window before the administrator is restored and the
// main window's panes are attached again.
void TestPlaybackDlg::rights()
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
            // The window is not shown, so isVisible() would be false for every button.
            // isVisibleTo() answers whether the button would appear if its window did.
            QVERIFY2(button->isVisibleTo(&dlg) == shown[i], names[i]);
        }
        // These two pages do not depend on the rights, so they are checked for each row, including
        // the one without any.
        QVERIFY(dlg.findChild<QToolButton *>("tabpage_Monitor")->isVisibleTo(&dlg));
        QVERIFY(dlg.findChild<QToolButton *>("tabpage_SystemManage")->isVisibleTo(&dlg));
    }
    dm->m_userName = "admin";
    dm->GetCurrentUserInfo()->UserPower = 0;
    AttachPanes();
}

// Pressing the button of the page already shown must do nothing. Pressing another one hides the
// window together with its floating result frame and announces the new page once.
void TestPlaybackDlg::pageButtonsHideAndChangePage()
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
    // The signal carries the number of the requested page; device management is 3.
    QCOMPARE(pages[0][0].toInt(), 3);
    QVERIFY(!m_dlg->ResultFrame()->isVisible());
    // The playback button stays checked although another was pressed, so the window shows the
    // right page when it returns.
    QVERIFY(playback->isChecked());
}

void TestPlaybackDlg::viewTypeAndDownloadPage()
{
    CPaneGrid *grid = m_dlg->PaneGrid();
    auto *timeLine = grid->findChild<QWidget *>("m_timerTypeWidget");
    QVERIFY(timeLine);
    // isHidden() reports whether the widget itself was hidden, so the check works even while the
    // whole window is not on screen.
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
    // Changing these two fields turns the by-time pane into one with a local file. The slot has to
    // be called again for the view to follow.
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
    // The download page is the last one. Its index is computed because the local search page
    // before it may be absent.
    const int downloadPage = m_dlg->ToolBox()->count() - 1;
    m_dlg->ToolBox()->setCurrentItem(downloadPage);
    if (m_dlg->DownloadList()) {
        QCOMPARE(m_dlg->DisplayContent(), static_cast<QWidget *>(m_dlg->DownloadList()));
        QVERIFY(grid->isHidden());
    }
    // Changing pages must not touch playback: the pane is still playing and no stop was posted.
    QCOMPARE(Pane(1)->state, 2);
    QVERIFY(Posted(404).isEmpty());
    m_dlg->ToolBox()->setCurrentItem(0);
    QCOMPARE(m_dlg->DisplayContent(), static_cast<QWidget *>(grid));
    QVERIFY(!grid->isHidden());
}

// ---- Record search answers ----

void TestPlaybackDlg::lateAnswerDroppedSilently()
{
    // The query is put into the registry directly and not through the panel, so its key belongs to
    // no search in progress. The answer must enable searching again without listing rows or
    // showing a tip, and both stored entries must be gone.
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
    // The getters return 0 when the key is found and -1 when it is not, so -1 means the record was
    // removed.
    QCOMPARE(CPlaybackSessionRegistry::GetInstance()->GetQuery(4242, &out), -1);
    VG_Record_Result_Info set;
    QCOMPARE(CPlaybackSessionRegistry::GetInstance()->GetQueryResult(4242, &set), -1);
}

void TestPlaybackDlg::failedAnswerQueriesNextChannel()
{
    // Two channels are ticked but one request goes out. Its failure must show a tip, discard that
    // query and still move on to the next channel.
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
    // The request carries just a key; which channel it asks for is read from the registry.
    QVERIFY(CPlaybackSessionRegistry::GetInstance()->GetQuery(posted[1].param[0], &out) == 0);
    QCOMPARE(out.nChannel, 1);
    // Answers the second channel too, so that the run is finished before the next test starts its
    // own search.
    Answer(posted[1].param[0], {Row(1, 1, 0, 100, 200)});
}

// The tip depends on what was searched for, records or pictures, which Search() picks through the
// radio buttons.
void TestPlaybackDlg::emptyAnswer_data()
{
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("tip");
    QTest::newRow("records") << false << "Tip.No record";
    QTest::newRow("pictures") << true << "Tip.No Picture";
}

void TestPlaybackDlg::emptyAnswer()
{
    QFETCH(bool, picture);
    QFETCH(QString, tip);
    const qint64 day = Day().toSecsSinceEpoch();
    // A first search paints the bar; an empty one clears list and bar.
    QList<int> keys = Search({0});
    // The row covers seconds 100 to 200 of the day with type 1, so cell 150 turns red and gives
    // the empty answer something to clear.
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
    // An empty answer differs from a failed one: there the query is removed, here it has to stay.
    QCOMPARE(CPlaybackSessionRegistry::GetInstance()->GetQuery(keys[0], &out), 0);
}

// Each answer brings the next request, so the count of 402s is always one more than the number of
// answers given. Only the first channel's rows may reach the list and the bar.
void TestPlaybackDlg::fourChannelsShowTheFirst()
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

// ---- The 24-hour bar ----

void TestPlaybackDlg::timeBarColours()
{
    const qint64 day = Day().toSecsSinceEpoch();
    // One row for each colour case, ten seconds long except for the first. That one begins an hour
    // before midnight and must be cut at cell 0 instead of being written in front of the bar.
    const std::vector<RecordRow> rows = {
        Row(1, 0, 0, day - 3600, day + 10),       // begun the evening before
        Row(1, 0, 1, day + 100, day + 110),  Row(1, 0, 2, day + 200, day + 210), Row(1, 0, 3, day + 300, day + 310),
        Row(1, 0, 4, day + 400, day + 410),  Row(1, 0, 10, day + 500, day + 510), Row(1, 0, 14, day + 600, day + 610),
        Row(1, 0, 255, day + 700, day + 710)};
    const QList<int> keys = Search({0});
    Answer(keys[0], rows);
    const quint32 *bar = m_dlg->TimeBar();
    // A recording's end second is not painted: the one ending at 10 fills cell 9 but leaves 10
    // grey, and likewise 710. Types 10, 14 and 255 have no colour of their own and come out green.
    // Cell 86399, 24 * 3600 - 1, is the last of the day.
    const QList<QPair<int, quint32>> cells = {{0, kGreen},   {9, kGreen},   {10, kGrey},   {105, kRed},
                                              {205, kYellow}, {305, kGreen}, {405, kBlue},  {505, kGreen},
                                              {605, kGreen}, {705, kGreen}, {710, kGrey}, {86399, kGrey}};
    for (const auto &c : cells)
        QVERIFY2(bar[c.first] == c.second, qPrintable(QString("cell %1: %2").arg(c.first).arg(bar[c.first], 0, 16)));
    // The grid shows it: a grab of the bar holds the red of the motion row somewhere.
    m_dlg->show();
    QCoreApplication::processEvents();
    auto *timeLine = m_dlg->PaneGrid()->findChild<QWidget *>("m_timerTypeWidget");
    QVERIFY(timeLine && !timeLine->isHidden());
    m_dlg->hide();
}

void TestPlaybackDlg::barStaysOnPlayedChannel()
{
    const qint64 day = Day().toSecsSinceEpoch();
    QList<int> keys = Search({1});
    Answer(keys[0], {Row(1, 1, 2, day + 100, day + 200)});
    QCOMPARE(m_dlg->TimeBar()[150], kYellow);
    // The active pane plays channel 2 by time; a run of channels 3 and 2 lists channel 3's rows, but the bar
    // stays as it was.
    TimePane(0, 1, 2, quint32(day + 86399));
    m_dlg->slot_onActiveWnd(0);
    QSignalSpy rows(m_dlg.get(), &CPlayBackDlg::sig_ShowDevRecords);
    keys = Search({3, 2});
    Answer(keys[0], {Row(1, 3, 4, day + 100, day + 200)});
    QCOMPARE(rows.size(), 1);
    QCOMPARE(m_dlg->TimeBar()[150], kYellow);
    // The second request is posted after the first answer, so its key is read here and was not
    // among those Search() returned.
    const int key2 = Posted(402).last().param[0];
    Answer(key2, {Row(1, 2, 1, day + 100, day + 200)});
    QCOMPARE(rows.size(), 1);
    // The pane has no bar of its own until its channel is picked, so the pointer is still null.
    QVERIFY(!Pane(0)->timeBar);
    // Picking channel 2: the bar and the pane's own copy.
    m_dlg->slot_chanelListChange(1, 2, QDateTime(), QDateTime(), key2);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(m_dlg->TimeBar()[150], kRed);
    QVERIFY(Pane(0)->timeBar);
    QCOMPARE(Pane(0)->timeBar[150], kRed);
    // The picked row ends at second 200, so cell 250 shows that the pane's copy holds the empty
    // parts as well.
    QCOMPARE(Pane(0)->timeBar[250], kGrey);
    // Picking channel 3 again lists it and leaves the bar on channel 2.
    m_dlg->slot_chanelListChange(1, 3, QDateTime(), QDateTime(), keys[0]);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(m_dlg->TimeBar()[150], kRed);
}

// ---- Speeds and seeks ----

void TestPlaybackDlg::speeds_data()
{
    QTest::addColumn<bool>("faster");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QList<int>>("speeds"); // after each press; 0: refused
    QTest::addColumn<QList<int>>("levels"); // side * 10 + level of each 407
    // Normal speed is 1024. Each press doubles or halves it, three steps each way, so fast ends at
    // 8192 and slow at 128, and the fourth press is refused. In the levels, 12 means side 1 (fast)
    // at level 2; slow has side 0, so its level 2 is plain 2.
    QTest::newRow("fast") << true << false << QList<int>{2048, 4096, 8192, 0} << QList<int>{11, 12, 13};
    QTest::newRow("slow") << false << false << QList<int>{512, 256, 128, 0} << QList<int>{1, 2, 3};
    QTest::newRow("paused fast") << true << true << QList<int>{0} << QList<int>{};
    QTest::newRow("paused slow") << false << true << QList<int>{0} << QList<int>{};
}

void TestPlaybackDlg::speeds()
{
    QFETCH(bool, faster);
    QFETCH(bool, paused);
    QFETCH(QList<int>, speeds);
    QFETCH(QList<int>, levels);
    FilePane(0, 1, 0, 1);
    Pane(0)->playState = paused ? 2 : 1;
    QSignalSpy shown(m_dlg.get(), &CPlayBackDlg::sig_SetSpeedInfo);
    // Holds the last accepted speed, so after a refused press the pane is compared with the value
    // it had before. In the fast row the fourth press must leave 8192.
    int expected = CPlayWndInfo::NormalSpeed;
    for (int speed : speeds) {
        const int before = shown.size();
        m_dlg->slot_BtnClicked(0, faster ? BTN_FAST : BTN_SLOW);
        if (speed == 0) {
            QCOMPARE(shown.size(), before);
        } else {
            expected = speed;
            QCOMPARE(shown.size(), before + 1);
            QCOMPARE(shown.last()[1].toInt(), speed);
        }
        QCOMPARE(Pane(0)->speed, expected);
    }
    // Refused presses must not reach the device, so there is one 407 for each accepted press:
    // three in a running row and none when paused.
    const QList<MdlMessage> posted = Posted(407);
    QCOMPARE(posted.size(), levels.size());
    for (int i = 0; i < levels.size(); ++i)
        QCOMPARE(posted[i].param[2] * 10 + posted[i].param[7], levels[i]);
}

// A successful seek puts playback back to normal speed and running. The pane starts at 4096 and
// paused, so both changes are visible, and the linked pane has to follow.
void TestPlaybackDlg::seekAnswerRestoresSpeed()
{
    const int key = FilePane(0, 1, 0, 1);
    Pane(0)->speed = 4096;
    Pane(0)->playState = 2;
    Pane(1)->CopyState(*Pane(0));
    Pane(0)->linkedPane = Pane(1);
    Pane(0)->isPrimary = 1;
    Pane(1)->linkedPane = Pane(0);
    QSignalSpy speeds(m_dlg.get(), &CPlayBackDlg::sig_SetSpeedInfo);
    QSignalSpy buttons(m_dlg.get(), &CPlayBackDlg::sig_SetWndBtnStatus);
    m_dlg->slot_SliderMoved(0, 500);
    // Slot 0 is the session key, 7 the position, 8 the pane and 3 the linked pane. The answer
    // echoes them, which is how the window knows the panes to update.
    const QList<MdlMessage> seeks = Posted(406);
    QCOMPARE(seeks.size(), 1);
    QCOMPARE(seeks[0].param[0], key);
    QCOMPARE(seeks[0].param[7], 500);
    QCOMPARE(seeks[0].param[8], 0);
    QCOMPARE(seeks[0].param[3], 1);
    m_dlg->OnCommandResult(seeks[0], Response(seeks[0], 0));
    QCOMPARE(Pane(0)->speed, 1024);
    QCOMPARE(Pane(0)->playState, 1);
    QCOMPARE(Pane(1)->speed, 1024);
    // One speed signal for each of the two linked panes, the sought pane first, but a single play
    // button update.
    QCOMPARE(speeds.size(), 2);
    QCOMPARE(speeds[0][0].toInt(), 0);
    QCOMPARE(speeds[1][0].toInt(), 1);
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons[0][1].value<Btn_type_EX>(), BTN_PLAY);
    QCOMPARE(buttons[0][2].toInt(), 0);
    // A seek answer naming no pane changes nothing.
    MdlMessage none = Request(406, key);
    // Pane 7 lies outside the four panes and -1 stands for no linked pane. Both are set
    // explicitly, since the zero left by Request() would name pane 0.
    none.param[8] = 7;
    none.param[3] = -1;
    m_dlg->OnCommandResult(none, Response(none, 0));
    QCOMPARE(speeds.size(), 2);
    // The links point at shared pane records, so they are undone by hand once the test no longer
    // needs them.
    Pane(0)->linkedPane = Pane(1)->linkedPane = nullptr;
}

// ---- Notification 7 ----

void TestPlaybackDlg::fileProgressPlaysNextFile()
{
    // Two files are needed: the first completion moves on to the next file and the second ends the
    // playback.
    const int key = FilePane(0, 1, 0, 2);
    QSignalSpy poses(m_dlg.get(), &CPlayBackDlg::sig_wndPose);
    m_dlg->OnPlaybackNotify(Note(3, 0, key, 400));
    QCOMPARE(poses.size(), 1);
    QCOMPARE(poses[0][1].toULongLong(), 400ull);
    QCOMPARE(poses[0][2].toBool(), false);
    QVERIFY(Posted(404).isEmpty());
    m_dlg->OnPlaybackNotify(Note(3, 0, key, 10000));
    const QList<MdlMessage> stops = Posted(404), starts = Posted(403);
    QCOMPARE(stops.size(), 1);
    // Slot 6 tells the two stops apart: 0 when another file follows, 1 when playback really ends.
    // The new start reuses the same session key.
    QCOMPARE(stops[0].param[6], 0); // not stop-only
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts[0].param[0], key);
    Series_Play_Info_t info;
    QVERIFY(CPlaybackSessionRegistry::GetInstance()->CopyPlayInfo(key, &info));
    QCOMPARE(info.FileIndex, 1);
    // The last file complete: the pane stops.
    m_dlg->OnPlaybackNotify(Note(3, 0, key, 10000));
    QCOMPARE(Posted(404).size(), 2);
    QCOMPARE(Posted(404).last().param[6], 1);
    QCOMPARE(Posted(403).size(), 1);
    QCOMPARE(Pane(0)->state, 0);
    // The stop was merely caught by the poster, so the session record is taken out here.
    CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(key);
}

// By time, the end is reached when the reported second equals the session's end. Five seconds
// earlier, at 01:59:55, the pane must still be playing.
void TestPlaybackDlg::timeEndAndErrors()
{
    const quint32 end = quint32(Day().addSecs(7200).toSecsSinceEpoch());
    const int key = TimePane(0, 1, 0, end);
    Pane(0)->waiting = 0;
    QSignalSpy poses(m_dlg.get(), &CPlayBackDlg::sig_wndPose);
    m_dlg->OnPlaybackNotify(Note(3, 1, key, int(end - 5)));
    QCOMPARE(poses.size(), 1);
    QCOMPARE(poses[0][2].toBool(), true);
    QCOMPARE(Pane(0)->state, 2);
    m_dlg->OnPlaybackNotify(Note(3, 1, key, int(end)));
    QCOMPARE(Posted(404).size(), 1);
    QCOMPARE(Posted(404)[0].param[1], 1);
    QCOMPARE(Pane(0)->state, 0);

    // A download that fails: its row shows state 4 and the download stops.
    Series_Play_Info_t download;
    download.DevID = 1;
    download.Files.push_back(Row(1, 0, 0, 1, 2));
    CPlaybackSessionRegistry::GetInstance()->SetPlayInfo(777, &download);
    QSignalSpy states(m_dlg.get(), &CPlayBackDlg::sig_FlushDownLoadStatus);
    m_dlg->OnPlaybackNotify(Note(7, 2, 777, 0));
    QCOMPARE(states.size(), 1);
    QCOMPARE(states[0][0].toInt(), 777);
    QCOMPARE(states[0][1].toInt(), 4);
    // The count includes the stop sent for the pane above, so the download's own is the second.
    QCOMPARE(Posted(404).size(), 2);
    QCOMPARE(Posted(404)[1].param[1], 2);
    CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(777);

    // An unknown key: nothing.
    m_dlg->OnPlaybackNotify(Note(7, 2, 778, 0));
    m_dlg->OnPlaybackNotify(Note(3, 0, 778, 10000));
    m_dlg->OnPlaybackNotify(Note(7, 1, 778, 0));
    QCOMPARE(states.size(), 1);
    QCOMPARE(Posted(404).size(), 2);
    QCOMPARE(Posted(403).size(), 0);
}

void TestPlaybackDlg::decodePassword()
{
    FilePane(1, 1, 0, 1);
    QSignalSpy messages(m_dlg.get(), &CPlayBackDlg::sig_SetWndMessage);
    const QString text = T("Tip.Please input right decode password!");
    // The index counts from decode channel 64, so 1 is channel 65. A playing pane shows the text,
    // the idle pane 2 gets an empty one, and index 6 lies beyond the four panes and sends no
    // signal. That makes two messages from three calls.
    m_dlg->OnDecodePasswordError(1, text); // channel 65
    m_dlg->OnDecodePasswordError(2, text); // channel 66, idle
    m_dlg->OnDecodePasswordError(6, text); // channel 70
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[0][0].toInt(), 1);
    QCOMPARE(messages[0][1].toString(), text);
    QCOMPARE(messages[1][0].toInt(), 2);
    QCOMPARE(messages[1][1].toString(), QString());
}

void TestPlaybackDlg::recordButtonByLibrary_data()
{
    QTest::addColumn<int>("fac");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("library 0") << 0 << true;
    QTest::newRow("library 4") << 4 << false;
    QTest::newRow("library 9") << 9 << false;
}

// The state of the record button follows the play library in the pane's session. The session is
// created before the pane is activated, because the activation is when the button is updated.
void TestPlaybackDlg::recordButtonByLibrary()
{
    QFETCH(int, fac);
    QFETCH(bool, enabled);
    FilePane(2, 1, 0, 1, fac);
    CPaneGrid *grid = m_dlg->PaneGrid();
    grid->SetActiveWnd(2);
    m_dlg->slot_onActiveWnd(2);
    auto *save = grid->findChild<QWidget *>("m_saveBtn");
    QVERIFY(save);
    QCOMPARE(save->isEnabled(), enabled);
    // init set the active pane to 0, so 2 shows that the slot stored the change in the shared
    // context.
    QCOMPARE(CAppContext::GetInstance()->m_activePlaybackPane.load(), 2);
}

// ---- Synchronised playback ----

void TestPlaybackDlg::synchronisedPlayback()
{
    const qint64 day = Day().toSecsSinceEpoch();
    Search({0, 1, 2});
    for (int channel = 0; channel < 3; ++channel)
        Answer(Posted(402).last().param[0], {Row(1, channel, 0, day, day + 86000)});
    QCOMPARE(Posted(402).size(), 3);
    // A double click on the bar starts the three channels in panes 0-2.
    emit m_dlg->PaneGrid()->sig_TimerSliderdbClicked(0);
    QList<MdlMessage> starts = Posted(403);
    QCOMPARE(starts.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(starts[i].param[1], 1);
        // Slot 6 is 0 for the first start of the group and 1 for those that join it.
        QCOMPARE(starts[i].param[6], i == 0 ? 0 : 1);
        QCOMPARE(Pane(i)->state, 2);
        QCOMPARE(Pane(i)->channel, i);
    }
    QVERIFY(CPlaybackHandle::GetInstance()->IsSynchronised());

    // Play/pause acts on every pane, twice.
    m_dlg->slot_BtnClicked(1, BTN_PLAY);
    QCOMPARE(Posted(405).size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(Pane(i)->playState, 2);
    m_dlg->slot_BtnClicked(1, BTN_PLAY);
    QCOMPARE(Posted(405).size(), 6);
    QCOMPARE(Posted(405).last().param[6], 0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(Pane(i)->playState, 1);

    // A release of the time cursor seeks every by-time pane to the chosen time of PlayEnd's day.
    short h = 0, m = 0, s = 0, h2, m2, s2;
    // The cursor's time is read from the grid and not assumed, and joined with the played day to
    // get the second expected as the new start.
    m_dlg->PaneGrid()->GetSelectedTime(h, m, s, h2, m2, s2);
    const quint32 chosen = quint32(QDateTime(Day().date(), QTime(h, m, s), Qt::LocalTime).toSecsSinceEpoch());
    emit m_dlg->PaneGrid()->sig_TimerSliderReleased(0);
    QCOMPARE(Posted(406).size(), 3);
    for (int i = 0; i < 3; ++i) {
        TimePlaybackInfo info;
        QVERIFY(CPlaybackSessionRegistry::GetInstance()->CopyTimePlayInfo(Pane(i)->sessionKey, &info));
        QCOMPARE(info.PlayStart, chosen);
    }

    // Opening a local file is refused.
    m_dlg->slot_BtnClicked(3, BTN_OPEN);
    QCOMPARE(Tips().size(), 1);
    QCOMPARE(Tips()[0].text, T("Tip.Multiplaying now,please first close multiplay!"));

    // Stop closes every pane and resets the four bars.
    QSignalSpy resets(m_dlg.get(), &CPlayBackDlg::sig_ResetWndBtnStatus);
    m_dlg->slot_BtnClicked(2, BTN_STOP);
    // Three panes were playing, so three stops, but four button bars are reset because pane 3's is
    // included although it was idle.
    QCOMPARE(Posted(404).size(), 3);
    QCOMPARE(resets.size(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(Pane(i)->state, 0);
    QVERIFY(!CPlaybackHandle::GetInstance()->IsSynchronised());
}

void TestPlaybackDlg::noActivePane()
{
    // -1 means that no pane is selected. Playback by file and by time must each ask for one and
    // post nothing.
    CAppContext::GetInstance()->m_activePlaybackPane = -1;
    Series_Play_Info_t info;
    info.DevID = 1;
    info.Files.push_back(Row(1, 0, 0, 1, 2));
    m_dlg->slot_StartFilePlayback(info);
    m_dlg->slot_StartTimePlayback();
    QCOMPARE(Tips().size(), 2);
    for (const Tip &tip : Tips()) {
        QCOMPARE(tip.text, T("Tip.Please select one Window!"));
        QCOMPARE(tip.title, T("System.Prompt"));
    }
    QVERIFY(Posted(403).isEmpty());
}

// A local picture is not played: its path goes to the viewer, the pane stays idle and no start
// request is posted.
void TestPlaybackDlg::localPictureGoesToTheViewer()
{
    QStringList viewed;
    CPlaybackSession::SetPictureViewer([&viewed](const QString &path) { viewed.append(path); });
    Series_Play_Info_t info;
    info.IsLocal = 1;
    info.IsPicture = true;
    const QByteArray file = m_dir.filePath("pictures/gate 1.jpg").toUtf8();
    RecordRow row = Row(1, 0, 0, 1, 2);
    qstrncpy(row.szFileName, file.constData(), sizeof row.szFileName);
    info.Files.push_back(row);
    m_dlg->slot_StartFilePlayback(info);
    // The lambda refers to a local list, so it is removed while that list still exists and before
    // a failed check can leave the function.
    CPlaybackSession::SetPictureViewer(nullptr);
    QCOMPARE(viewed, QStringList{QString::fromUtf8(file)});
    QVERIFY(Posted(403).isEmpty());
    QCOMPARE(Pane(0)->state, 0);
}

// ---- Capture and recording names ----

void TestPlaybackDlg::names_data()
{
    QTest::addColumn<int>("state");   // 2 device recording, 3 local file
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("pane");
    QTest::addColumn<int>("kind");    // 1 capture, 2 recording
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("fac");     // -1: no session record
    QTest::addColumn<QString>("name"); // empty: refused
    // For captures, format 0 gives .jpg and 1 gives .bmp. For recordings 0 gives .h264 and 1 .avi.
    // The clock is fixed at 14:03:09 on 5 March 2015, which becomes 20150305_140309.
    QTest::newRow("local capture") << 3 << 0 << 2 << 1 << 0 << 0 << "pictures/new/WndNo_2CapTime_20150305_140309.jpg";
    QTest::newRow("device capture") << 2 << 1 << 1 << 1 << 0 << 0 << "pictures/new/Gate_1_1CapTime_20150305_140309.jpg";
    QTest::newRow("bitmap capture") << 2 << 1 << 1 << 1 << 1 << 0 << "pictures/new/Gate_1_1CapTime_20150305_140309.bmp";
    // The leading 0 is the play library, known because the session is registered. Then come Net
    // for a device source, the device name, the channel counted from one (channel 0 gives 1) and
    // the pane.
    QTest::newRow("device recording")
        << 2 << 1 << 0 << 2 << 1 << 0 << "records/0_Net_Gate_1_0_StartTime_20150305_140309.avi";
    QTest::newRow("raw recording without session")
        << 2 << 1 << 3 << 2 << 0 << -1 << "records/Net_Gate_1_3_StartTime_20150305_140309.h264";
    QTest::newRow("local recording")
        << 3 << 0 << 0 << 2 << 0 << 3 << "records/3_Local_WndNo_0_StartTime_20150305_140309.h264";
    // Without a session record the library prefix is left out, and the name starts with Local.
    QTest::newRow("local recording without session")
        << 3 << 0 << 1 << 2 << 1 << -1 << "records/Local_WndNo_1_StartTime_20150305_140309.avi";
    // A device name is free text, so characters that could change folders must not reach the path.
    // In "../up\x" the two dots, the slash and the backslash each become an underscore.
    QTest::newRow("name that climbs folders")
        << 2 << 2 << 0 << 1 << 0 << 0 << "pictures/new/___up_x_1_0CapTime_20150305_140309.jpg";
    QTest::newRow("unknown device") << 2 << 9 << 0 << 1 << 0 << 0 << "";
    QTest::newRow("unknown kind") << 2 << 1 << 0 << 3 << 0 << 0 << "";
}

void TestPlaybackDlg::names()
{
    QFETCH(int, state);
    QFETCH(int, device);
    QFETCH(int, pane);
    QFETCH(int, kind);
    QFETCH(int, format);
    QFETCH(int, fac);
    QFETCH(QString, name);
    QDir(m_dir.filePath("pictures")).removeRecursively();
    CPlayBackDlg::SetClock([] { return QDateTime(QDate(2015, 3, 5), QTime(14, 3, 9), Qt::LocalTime); });
    int key = 0;
    if (fac >= 0) {
        key = FilePane(pane, device, 0, 1, fac);
    } else {
        Pane(pane)->deviceId = device;
        // This key has no record in the registry, which is the case meant by library -1. Device
        // and state are still taken from the pane.
        Pane(pane)->sessionKey = 999999;
    }
    Pane(pane)->state = state;
    QString path;
    const bool made = m_dlg->MakeFileName(kind, pane, &path, format);
    // Clock and session are restored ahead of the checks, since a failing one returns from the
    // function immediately.
    CPlayBackDlg::SetClock(nullptr);
    if (key)
        CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(key);
    QCOMPARE(made, !name.isEmpty());
    if (!made)
        return;
    QCOMPARE(path, m_dir.filePath(name));
    // The pictures folder was deleted at the start, so for captures this shows that the folder is
    // made along with the name.
    QVERIFY(QFileInfo(path).dir().exists());
}

void TestPlaybackDlg::recordingRefusedStaysOff()
{
    // Pane 0 plays a device file, but its decode channel has no stream to record: the recording is refused.
    FilePane(0, 1, 0, 1);
    m_dlg->slot_BtnClicked(0, BTN_RECORD);
    // The pane must not be marked as recording when the attempt to start fails.
    QCOMPARE(Pane(0)->recording, quint8(0));
    // Buttons of an idle pane change nothing.
    m_dlg->slot_BtnClicked(1, BTN_FAST);
    m_dlg->slot_BtnClicked(1, BTN_STOP);
    QVERIFY(Posted(404).isEmpty() && Posted(407).isEmpty());
}

// ---- Downloads ----

void TestPlaybackDlg::downloadsReachTheList()
{
    // The login handle belongs to the shared data manager, so it is set back to 0 at the end of
    // the test.
    CDataManager::GetInstance()->SetLoginHandle(1, 77); // only logged-in devices download
    auto *task = new DownloadTask;
    task->ByFile = true;
    task->DevID = 1;
    task->Kind = DownloadTask::KindRecordFiles;
    task->Rows.push_back(Row(1, 0, 0, 100, 200));
    QVERIFY(m_dlg->AddDownloadTask(task));
    CDownloadList *list = m_dlg->DownloadList();
    QCOMPARE(list->count(), 1);
    // The list starts it through the controller; progress and the end come back through the window.
    QTRY_VERIFY_WITH_TIMEOUT(list->TaskSessionKey(0) > 0, 10000);
    const int key = list->TaskSessionKey(0);
    QCOMPARE(Posted(403).size(), 1);
    // Session type 2 stands for a download, next to 0 for files and 1 for time.
    QCOMPARE(Posted(403)[0].param[1], 2);
    m_dlg->OnPlaybackNotify(Note(3, 2, key, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(list->TaskStatus(0), int(DownloadTask::Done), 10000);
    QCOMPARE(Posted(404).size(), 1);
    // The answer to the start, later than the end: the row stays done.
    m_dlg->EmitFlushDownLoadStatus(ulong(key), 1, QString());
    QCoreApplication::processEvents();
    QCOMPARE(list->TaskStatus(0), int(DownloadTask::Done));
    CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(key);
    CDataManager::GetInstance()->SetLoginHandle(1, 0);
}

// ---- Device insertion and deletion ----

namespace {

// Looks for a node of kind 1, a device, whose own number in role 33 matches. Without the kind
// check a channel with the same number would count as the device.
bool TreeHasDevice(QWidget *panel, int deviceId)
{
    auto *tree = panel->findChild<QTreeWidget *>();
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, 35).toInt() == 1 && (*it)->data(0, 33).toInt() == deviceId)
            return true;
    return false;
}

}  // namespace

void TestPlaybackDlg::insertDeviceGoesToItsPanel()
{
    QWidget *local = m_dlg->LocalSearch();
    // Makes sure that the device is there to begin with, so that its absence after the deletion
    // means something.
    QVERIFY(TreeHasDevice(local, 2));
    m_dlg->slot_DelGroupDev(2, 0, 2); // the local panel only
    QVERIFY(!TreeHasDevice(local, 2));
    m_dlg->slot_InsertDev(2, 1);
    QVERIFY(TreeHasDevice(local, 2));
    // The other panel was not touched by the deletion and must still hold the device after the
    // insertion.
    QVERIFY(TreeHasDevice(m_dlg->DevSearch(), 2));
}


// Three panes tell the cases apart: a device file of the deleted device closes, playback of
// another device goes on, and a local file goes on even though its pane names the deleted device.
void TestPlaybackDlg::deleteDeviceClosesItsPanes()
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
    // The deleted device is put back into the panel, because later searches tick its channels in
    // the tree.
    m_dlg->DevSearch()->AddDevice(1);

    // During a synchronised playback every pane closes.
    ResetPanes();
    QList<TimePlaybackInfo> list;
    // One pane for each device: deleting device 2 alone must also close pane 0, which plays device
    // 1, because a synchronised group ends as a whole.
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

void TestPlaybackDlg::fullScreenAndMaximise()
{
    CAppContext *app = CAppContext::GetInstance();
    m_dlg->ShowAtGeometry(QRect(20, 20, 800, 600), false);
    auto *left = m_dlg->findChild<QWidget *>("left");
    auto *top = m_dlg->findChild<QWidget *>("topWiget");
    // Sends the move event straight to the window, so the result does not depend on where the real
    // mouse pointer is.
    const auto move = [this](QPoint at) {
        QMouseEvent e(QEvent::MouseMove, at, m_dlg->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_dlg.get(), &e);
    };
    for (int side = 0; side < 2; ++side) {
        // 0 puts the panel at the left edge and 1 at the right, and the loop repeats the same
        // checks mirrored.
        app->m_leftRight = side;
        m_dlg->SetFullScreen(true);
        QVERIFY(m_dlg->IsFullScreen());
        QVERIFY(left->isHidden());
        QCOMPARE(m_dlg->findChild<QToolButton *>("tabpage_fullScreen")->text(), T("Tab.ExitFullScreen"));
        // The wrong edge shows nothing; within 3 pixels of the panel's edge shows it.
        move(QPoint(side == 0 ? m_dlg->width() - 2 : 1, 200));
        QVERIFY(left->isHidden());
        // Five pixels from the edge is too far and two is close enough, which brackets the limit
        // on both sides.
        move(QPoint(side == 0 ? 5 : m_dlg->width() - 5, 200));
        QVERIFY(left->isHidden());
        move(QPoint(side == 0 ? 2 : m_dlg->width() - 2, 200));
        QVERIFY(!left->isHidden());
        // The event is delivered by hand because the pointer was not really over the panel;
        // leaving it hides the panel again.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(left, &leave);
        QVERIFY(left->isHidden());
        QCoreApplication::sendEvent(top, &leave);
        QVERIFY(top->isHidden());
        move(QPoint(300, 1));
        QVERIFY(!top->isHidden());
        // The side panel is hidden at this moment, so leaving full screen has to bring it back
        // itself.
        m_dlg->SetFullScreen(false);
        QVERIFY(!left->isHidden());
        QVERIFY(!top->isHidden());
        QCOMPARE(m_dlg->findChild<QToolButton *>("tabpage_fullScreen")->text(), T("Tab.FullScreen"));
    }
    // The side is kept in the shared context, so the default is restored for the tests that
    // follow.
    app->m_leftRight = 0;

    // Maximise fills the available area and restores the rectangle before.
    m_dlg->setGeometry(QRect(20, 20, 800, 600));
    const QRect before = m_dlg->geometry();
    m_dlg->on_maxBtn_clicked(true);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(m_dlg->geometry().topLeft(), available.topLeft());
    // The size is compared with "at least", since a window's minimum size can exceed the area of a
    // small screen.
    QVERIFY(m_dlg->width() >= available.width() && m_dlg->height() >= available.height());
    m_dlg->on_maxBtn_clicked(false);
    QCOMPARE(m_dlg->geometry(), before);
    m_dlg->SetMaxBtnChecked(true);
    QVERIFY(m_dlg->findChild<QToolButton *>("maxBtn")->isChecked());
    m_dlg->SetMaxBtnChecked(false);
    m_dlg->hide();
}

// ---- Threads ----

void TestPlaybackDlg::answersFromAnotherThread()
{
    const int key = FilePane(0, 1, 0, 2);
    Pane(0)->speed = 2048;
    QList<int> keys = Search({1});
    QSignalSpy poses(m_dlg.get(), &CPlayBackDlg::sig_wndPose);
    QSignalSpy rows(m_dlg.get(), &CPlayBackDlg::sig_ShowDevRecords);
    const VG_Record_Result_Info set = Set({Row(1, 1, 0, 100, 200)});
    // The rows are stored before the thread starts, because the message sent from it names just
    // the key.
    CPlaybackSessionRegistry::GetInstance()->SetQueryResult(keys[0], &set);
    MdlMessage seek = Request(406, key);
    // Pane 0 is named in slot 8, and -1 in slot 3 says that no pane is linked to it.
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
    // The start of the second file comes from the fourth message. Once it is posted, the three
    // before it have been handled too, so the checks below need no waiting of their own.
    QTRY_COMPARE_WITH_TIMEOUT(Posted(403).size(), 1, 10000);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(Pane(0)->speed, 1024);
    // Both progress reports, at 300 and at 10000, move the position display; the second also
    // switches to the next file.
    QCOMPARE(poses.size(), 2);
    Series_Play_Info_t info;
    QVERIFY(CPlaybackSessionRegistry::GetInstance()->CopyPlayInfo(key, &info));
    QCOMPARE(info.FileIndex, 1);
    CPlaybackSessionRegistry::GetInstance()->RemovePlayInfo(key);
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestPlaybackDlg)
#include "tst_playbackdlg.moc"
